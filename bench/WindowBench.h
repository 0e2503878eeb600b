#pragma once

// What every benchmark of the window starts with, in this order: widgets
// offscreen unless a display was asked for, the program folder and the
// settings in temporary folders, the application, the benchmark's options,
// its report and the window.

#include "Application.h"
#include "BenchOptions.h"
#include "Report.h"
#include "TestSupport.h"
#include "uMain.h"

#include <QStringList>

class WindowBench {
public:
    // usage: as BenchOptions takes it.
    WindowBench(int& argc, char** argv, const QStringList& usage);

    const BenchOptions& Options() const { return m_options; }
    Report& Results() { return m_report; }
    TfmMain& Window() { return m_window; }

private:
    // Set before the application reads the environment.
    struct OffscreenPlatform {
        OffscreenPlatform();
    };

    OffscreenPlatform m_platform;
    TestFolders m_folders;
    Application m_app;
    const BenchOptions m_options;
    Report m_report;
    TfmMain m_window;
};
