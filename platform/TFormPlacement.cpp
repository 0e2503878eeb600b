#include "TFormPlacement.h"

#include "AppError.h"
#include "Application.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>
#include <memory>
#include <optional>

namespace {

QString g_programName;

QString ProgramName() {
    if (!g_programName.isEmpty())
        return g_programName;
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

QScreen* WindowScreen(const QWidget* window) {
    QScreen* screen = window->screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

int PixelsPerInch(const QWidget* window) {
    const QScreen* screen = WindowScreen(window);
    return screen ? qRound(screen->logicalDotsPerInch()) : 96;
}

// The twin of a position value kept per screen size, so that a position taken
// on one monitor setup is not applied on another: "NormPos (1024x768)".
QString ForScreen(const QString& name) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = screen ? screen->size() : QSize();
    return QStringLiteral("%1 (%2x%3)").arg(name).arg(size.width()).arg(size.height());
}

QString RectText(int left, int top, int right, int bottom) {
    return QStringLiteral("%1,%2,%3,%4").arg(left).arg(top).arg(right).arg(bottom);
}

// Four comma-separated integers, as written by RectText.
std::optional<QList<int>> ParseRect(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return std::nullopt;
    QList<int> numbers;
    for (const QString& part : parts) {
        bool ok = false;
        numbers << part.trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    return numbers;
}

#ifdef Q_OS_WIN
std::unique_ptr<QSettings> OpenStore() {
    return std::make_unique<QSettings>(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\") + ProgramName(), QSettings::NativeFormat);
}

void CreateStore(const QSettings&) {}
#else
QString StorePath() {
    QString folder = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (folder.isEmpty())
        folder = QDir::homePath() + QStringLiteral("/.config");
    return folder + QLatin1Char('/') + ProgramName() + QStringLiteral(".ini");
}

std::unique_ptr<QSettings> OpenStore() {
    return std::make_unique<QSettings>(StorePath(), QSettings::IniFormat);
}

// The store exists from the first show on, empty until the first save.
void CreateStore(const QSettings& settings) {
    const QString path = settings.fileName();
    if (QFileInfo::exists(path))
        return;
    QFile file(path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !file.open(QIODevice::WriteOnly))
        throw AppError(QStringLiteral("Failed to get data for '%1'").arg(path));
}
#endif

// Reads the whole store: Qt parses an INI file's entries only when they are
// first asked for, and only then reports a file that does not parse.
void Load(QSettings& settings) {
    settings.sync();
    settings.allKeys();
}

void CheckStatus(const QSettings& settings, const char* pattern) {
    if (settings.status() != QSettings::NoError)
        throw AppError(QString::fromLatin1(pattern).arg(settings.fileName()));
}

// A stored value as text; a hand-written "1,2,3,4" without quotes comes back
// as a list.
std::optional<QString> ReadString(const QSettings& settings, const QString& name) {
    if (!settings.contains(name))
        return std::nullopt;
    const QVariant value = settings.value(name);
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray)
        return value.toString();
    throw AppError(QStringLiteral("Failed to get data for '%1'").arg(name));
}

std::optional<QString> ReadPosition(const QSettings& settings, const QString& name) {
    if (auto value = ReadString(settings, ForScreen(name)))
        return value;
    return ReadString(settings, name);
}

} // namespace

TFormPlacement::TFormPlacement(QWidget* window, const QString& section)
    : QObject(window), m_window(window), m_section(section) {}

void TFormPlacement::SetProgramName(const QString& name) {
    g_programName = name;
}

bool TFormPlacement::SavePending() const {
    return m_savePending;
}

bool TFormPlacement::RestoreFormPlacement() {
    m_savePending = true;
    try {
        return Restore();
    } catch (const std::exception& error) {
        Application::ShowException(error);
        return false;
    }
}

void TFormPlacement::SaveFormPlacement(bool visible) {
    m_savePending = false;
    try {
        Save(visible);
    } catch (const std::exception& error) {
        Application::ShowException(error);
    }
}

bool TFormPlacement::Restore() {
    const std::unique_ptr<QSettings> settings = OpenStore();
    CreateStore(*settings);
    Load(*settings);
    CheckStatus(*settings, "Failed to get data for '%1'");
    settings->beginGroup(m_section);

    const std::optional<QString> minMaxPos = ReadPosition(*settings, QStringLiteral("MinMaxPos"));
    const std::optional<QString> normPos = ReadPosition(*settings, QStringLiteral("NormPos"));
    if (!minMaxPos && !normPos)
        return false;
    // A position taken at another pixel density would put the window elsewhere.
    const int current = PixelsPerInch(m_window);
    bool ok = false;
    int stored =
        ReadString(*settings, QStringLiteral("PixelsPerInch")).value_or(QString()).toInt(&ok);
    if (!ok)
        stored = current;
    if (stored != current)
        return false;

    // The window has a fixed size: only its position is taken over.
    if (normPos) {
        if (const auto rect = ParseRect(*normPos))
            m_window->move(rect->at(0), rect->at(1));
    }
    bool showCmdOk = false;
    const int showCmd =
        ReadString(*settings, QStringLiteral("ShowCmd")).value_or(QString()).toInt(&showCmdOk);
    // Minimised last time (the three minimised show commands): the program
    // starts minimised. Maximised has no meaning for a fixed-size window.
    if (showCmdOk && (showCmd == 2 || showCmd == 6 || showCmd == 7))
        m_window->showMinimized();
    return true;
}

void TFormPlacement::Save(bool visible) {
    std::unique_ptr<QSettings> settings = OpenStore();
    Load(*settings);
#ifndef Q_OS_WIN
    // A store that no longer parses is written anew: every value in it is ours
    // and is about to be written again.
    if (settings->status() == QSettings::FormatError) {
        QFile::remove(settings->fileName());
        settings = OpenStore();
    }
    if (!QDir().mkpath(QFileInfo(settings->fileName()).absolutePath()))
        throw AppError(QStringLiteral("Failed to set data for '%1'").arg(settings->fileName()));
#endif
    CheckStatus(*settings, "Failed to set data for '%1'");

    QRect frame = m_window->frameGeometry();
    if (m_window->isMinimized() || m_window->isMaximized()) {
        const QRect normal = m_window->normalGeometry();
        if (normal.isValid()) {
            const QRect client = m_window->geometry();
            frame =
                normal.adjusted(frame.left() - client.left(), frame.top() - client.top(),
                                frame.right() - client.right(), frame.bottom() - client.bottom());
        }
    }
    const QString normPos = RectText(frame.left(), frame.top(), frame.left() + frame.width(),
                                     frame.top() + frame.height());
    // Qt does not report where a minimised or maximised window would go.
    const QString minMaxPos = RectText(-1, -1, -1, -1);
    const char* showCmd = m_window->isMinimized() ? "2" : m_window->isMaximized() ? "3" : "1";

    settings->beginGroup(m_section);
    settings->setValue(QStringLiteral("FormVersion"), QStringLiteral("0"));
    settings->setValue(QStringLiteral("Flags"), QStringLiteral("0"));
    settings->setValue(QStringLiteral("ShowCmd"), QString::fromLatin1(showCmd));
    settings->setValue(QStringLiteral("PixelsPerInch"), QString::number(PixelsPerInch(m_window)));
    settings->setValue(QStringLiteral("MinMaxPos"), minMaxPos);
    settings->setValue(ForScreen(QStringLiteral("MinMaxPos")), minMaxPos);
    settings->setValue(QStringLiteral("NormPos"), normPos);
    settings->setValue(ForScreen(QStringLiteral("NormPos")), normPos);
    settings->setValue(QStringLiteral("Visible"), QLatin1String(visible ? "1" : "0"));
    settings->endGroup();
    settings->sync();
    CheckStatus(*settings, "Failed to set data for '%1'");
}
