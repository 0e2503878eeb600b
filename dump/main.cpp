// marvoli-dump: the memory dump from the command line. See DumpTool.h for
// what a run does and its exit codes, and --help for the options.
#include "DumpOptions.h"
#include "DumpTool.h"
#include "StopSignals.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const DumpOptionsParse parse = ParseDumpOptions(args);
    if (parse.outcome == DumpOptionsParse::Outcome::Help) {
        std::fputs(parse.text.toLocal8Bit().constData(), stdout);
        return DumpTool::kAllGood;
    }
    if (parse.outcome == DumpOptionsParse::Outcome::Error) {
        std::fprintf(stderr, "marvoli-dump: %s\n", parse.text.toLocal8Bit().constData());
        return DumpTool::kUsage;
    }
    const DumpOptions& options = parse.options;

    // The map's text needs Qt Gui; the tool never shows a window, so it needs no display.
    std::unique_ptr<QCoreApplication> app;
    if (options.map.isEmpty()) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt's start-up remarks on the desktop session (a shell without
        // XDG_RUNTIME_DIR) are not the tool's to print: its errors are one line.
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        app = std::make_unique<QGuiApplication>(argc, argv);
        qInstallMessageHandler(previous);
    }
    if (!options.from.isEmpty())
        return DumpTool::DrawMapFrom(options);

    DumpTool tool(options);
    StopSignals stops;
    stops.OnStop = [&tool](int count) { tool.RequestStop(count); };
    return tool.Run();
}
