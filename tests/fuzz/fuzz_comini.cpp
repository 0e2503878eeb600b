// The port settings file on arbitrary content: the port's loader takes what it
// can, what it stores it reads back the same, and the ini layer keeps a value
// that it was given through a write and a fresh read.
#include "ComIni.h"
#include "TComPort.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

void Check(bool condition) {
    if (!condition)
        abort();
}

std::unique_ptr<QTemporaryDir> g_dir;

void WriteFile(const QString& path, const uint8_t* data, size_t size) {
    QFile file(path);
    Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    Check(file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) ==
          static_cast<qint64>(size));
}

// Leading and trailing blanks and one pair of quotes are not part of a value,
// so only a name without them comes back as it was stored.
bool StoresAsIs(const QString& port) {
    const QByteArray bytes = port.toLatin1();
    if (bytes != bytes.trimmed() || bytes.contains('\n') || bytes.contains('\r'))
        return false;
    return bytes.size() < 2 || !(bytes.front() == '"' || bytes.front() == '\'');
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    g_dir = std::make_unique<QTemporaryDir>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString input = g_dir->filePath(QStringLiteral("Terminal.ini"));
    const QString stored = g_dir->filePath(QStringLiteral("Stored.ini"));
    const QString edited = g_dir->filePath(QStringLiteral("Edited.ini"));
    WriteFile(input, data, size);
    QFile::remove(stored);

    // Load, store to a fresh file, load that: the same settings.
    TComPort first;
    first.LoadSettings(input);
    first.StoreSettings(stored);
    TComPort second;
    second.LoadSettings(stored);
    if (StoresAsIs(first.Port()))
        Check(second.Port() == first.Port());
    Check(second.BaudRate() == first.BaudRate());
    if (first.BaudRate() == TBaudRate::brCustom)
        Check(second.CustomBaudRate() == first.CustomBaudRate());
    Check(second.DataBits() == first.DataBits());
    Check(second.Parity() == first.Parity());
    Check(second.StopBits() == first.StopBits());
    Check(second.FlowControlChoice() == first.FlowControlChoice());

    // Storing into the given file edits it in place; the values read back.
    QFile::remove(edited);
    Check(QFile::copy(input, edited));
    first.StoreSettings(edited);
    TComPort third;
    third.LoadSettings(edited);
    Check(third.BaudRate() == first.BaudRate());
    Check(third.DataBits() == first.DataBits());
    Check(third.Parity() == first.Parity());
    Check(third.StopBits() == first.StopBits());
    Check(third.FlowControlChoice() == first.FlowControlChoice());

    // A value set in any section survives a save and a fresh read.
    ComIni ini(input);
    ini.SetValue("Other", "Key", "value 1");
    Check(ini.Value("other", "KEY") == QByteArray("value 1"));
    Check(ini.Save());
    Check(ComIni(input).Value("OTHER", "key") == QByteArray("value 1"));
    return 0;
}
