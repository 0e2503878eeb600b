#pragma once

#include <QByteArray>
#include <QDialog>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

// Every suite runs with a temporary program folder and a temporary user
// configuration folder (XDG_CONFIG_HOME), created before the application.
class TestFolders {
public:
    TestFolders();
    QString programFolder() const; // with trailing separator
    QString configFolder() const;
    // Removes every file of the program folder (between cases).
    void clearProgramFolder() const;
    static TestFolders& current();

private:
    QTemporaryDir m_program;
    QTemporaryDir m_config;
};

// A modal box or dialog that a case expects: each one that opens while the
// answerer lives is recorded and closed (rejected, or answered by a handler),
// from its own event loop once it shows; nothing polls, so a benchmark's
// figures hold no wake-ups of the answerer's.
class ModalAnswerer : public QObject {
public:
    struct Seen {
        QString title;
        QString text; // for message boxes
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString className;
    };
    // handler: answers a dialog itself (for example fills a file dialog and
    // accepts it); without one every modal is rejected.
    explicit ModalAnswerer(std::function<void(QDialog*)> handler = {});
    ~ModalAnswerer() override;
    const QList<Seen>& seen() const { return m_seen; }
    QStringList texts() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void poll();
    std::function<void(QDialog*)> m_handler;
    bool m_answering = false; // a dialog the handler opens is the handler's
    QList<Seen> m_seen;
};

// Processes events until cond holds or timeoutMs passes, waking on each event.
bool waitFor(const std::function<bool()>& cond, int timeoutMs = 5000);

// Processes events until every handler posted so far (Defer) has run; false
// when that took longer than timeoutMs. Handlers posted in order run in order,
// so a marker posted now runs after them; it is checked only once the
// outermost event processing, and with it those handlers, has returned.
bool settle(int timeoutMs = 30000);

// Where a dump differs from what it should hold, by 128-byte block, for a
// failure message; empty when the two are the same.
QString firstDifference(const QByteArray& dump, const QByteArray& expected);

// The whole file, empty when it cannot be read.
QByteArray readFile(const QString& path);

// Defines main() for a suite: test folders, then the program's Application.
#define MARVOLI_TEST_MAIN(TestClass)                                                               \
    int main(int argc, char** argv) {                                                              \
        TestFolders folders;                                                                       \
        Application app(argc, argv);                                                               \
        TestClass tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
