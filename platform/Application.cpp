#include "Application.h"

#include "AppError.h"

#include <QMessageBox>
#include <QThreadPool>

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(kAppTitle);
    setApplicationDisplayName(kAppTitle);
    // The program ends when the window says so, not when the last window
    // hides: an operation may still be running inside a nested event loop.
    setQuitOnLastWindowClosed(false);
    // The raster engine splits every fill taller than 96 lines across the
    // global thread pool, which the program uses for nothing else. For the
    // window's fills, each a few microseconds' work, waking a pool thread per
    // 64 lines costs more than the fill; one thread takes them in turn.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(error);
        return true;
    }
}

QString Application::ErrorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void Application::ShowError(const QString& message) {
    QMessageBox box(QMessageBox::Critical, kAppTitle, ErrorBoxText(message), QMessageBox::Ok);
    box.exec();
}

void Application::ShowException(const std::exception& error) {
    if (auto* appError = dynamic_cast<const AppError*>(&error))
        ShowError(appError->message());
    else
        ShowError(QString::fromLocal8Bit(error.what()));
}

void Application::ShowNotice(const QString& message) {
    QMessageBox box(QMessageBox::NoIcon, kAppTitle, message, QMessageBox::Ok);
    box.exec();
}
