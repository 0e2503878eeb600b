/*
 * Gives suites their temporary folders, closes the modal dialogs they provoke and waits on the
 * event loop. A TestFolders object registers itself for current(), so it must be built first and
 * outlive the cases. ModalAnswerer notices a dialog through an application-wide event filter and
 * deals with it from a timer, so it needs a running event loop, which waitFor() and settle()
 * provide.
 */
#include "TestSupport.h"

#include "Deferred.h"
#include "ProgramFolder.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopedValueRollback>
#include <QTest>
#include <memory>

namespace {
TestFolders* g_current = nullptr;
}

TestFolders::TestFolders() {
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    SetProgramFolder(m_program.path());
    // Not owned: current() is valid only after this line and while the object lives.
    g_current = this;
}

QString TestFolders::programFolder() const {
    return ProgramFolder();
}

QString TestFolders::configFolder() const {
    return m_config.path();
}

void TestFolders::clearProgramFolder() const {
    QDir dir(m_program.path());
    // Hidden files go too; subfolders stay.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
        dir.remove(name);
}

TestFolders& TestFolders::current() {
    return *g_current;
}

ModalAnswerer::ModalAnswerer(std::function<void(QDialog*)> handler)
    : m_handler(std::move(handler)) {
    qApp->installEventFilter(this);
}

ModalAnswerer::~ModalAnswerer() {
    // The destructor cancels a single shot still pending on this object, so a dialog still open is
    // answered here.
    poll();
}

bool ModalAnswerer::eventFilter(QObject* watched, QEvent* event) {
    // Answered once the dialog's own event loop runs: closing it while it
    // shows would leave that loop without an end.
    if (event->type() == QEvent::Show && qobject_cast<QDialog*>(watched))
        QTimer::singleShot(0, this, &ModalAnswerer::poll);
    return false;
}

QStringList ModalAnswerer::texts() const {
    QStringList list;
    for (const Seen& s : m_seen)
        list << s.text;
    return list;
}

void ModalAnswerer::poll() {
    // A handler may run an event loop of its own; without this guard its dialogs would be recorded
    // and rejected.
    if (m_answering)
        return;
    QWidget* modal = QApplication::activeModalWidget();
    auto* dialog = qobject_cast<QDialog*>(modal);
    if (!dialog || !dialog->isVisible())
        return;
    Seen s;
    s.title = dialog->windowTitle();
    s.className = QString::fromLatin1(dialog->metaObject()->className());
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        s.text = box->text();
        s.icon = box->icon();
    }
    m_seen << s;
    if (m_handler) {
        const QScopedValueRollback answering(m_answering, true);
        m_handler(dialog);
    }
    // A handler that accepted or closed the dialog has hidden it; one still visible is rejected so
    // that its loop ends.
    if (dialog->isVisible())
        dialog->reject();
}

bool waitFor(const std::function<bool()>& cond, int timeoutMs) {
    // Wakes on every event rather than every 10 ms, so that a flood of
    // received data is taken in at the program's own pace; the timer bounds
    // each sleep so that the time-out holds.
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.start(10);
    while (!cond()) {
        if (clock.elapsed() >= timeoutMs)
            return cond();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // processEvents() leaves objects given to deleteLater() waiting, so they are destroyed
        // here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

bool settle(int timeoutMs) {
    // Shared, because after a time-out the posted marker can still run when this function has
    // returned.
    auto ran = std::make_shared<bool>(false);
    Defer([ran] { *ran = true; });
    return QTest::qWaitFor([ran] { return *ran; }, timeoutMs);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString firstDifference(const QByteArray& dump, const QByteArray& expected) {
    // mid() past the end gives fewer bytes or none, so a short dump differs too: 256 bytes against
    // 384 reports block 100, in hex.
    for (qsizetype at = 0; at < qMax(dump.size(), expected.size()); at += 128) {
        if (dump.mid(at, 128) != expected.mid(at, 128))
            return QStringLiteral("the block at %1 differs (%2 bytes, %3 expected)")
                .arg(QString::number(at, 16))
                .arg(dump.size())
                .arg(expected.size());
    }
    return {};
}
