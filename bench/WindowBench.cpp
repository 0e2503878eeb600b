/*
 * Chooses the offscreen platform if none is named, and builds the application before the options
 * that read its arguments.
 */
#include "WindowBench.h"

WindowBench::OffscreenPlatform::OffscreenPlatform() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

WindowBench::WindowBench(int& argc, char** argv, const QStringList& usage)
    : m_app(argc, argv), m_options(m_app.arguments(), usage) {}
