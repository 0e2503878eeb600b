#pragma once

#include <QApplication>
#include <exception>

inline constexpr const char* kAppTitle = "Marvoli Terminal";

// The application object: every event is delivered through notify(), which is
// the one place where an error leaving a handler is caught and shown.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // The error box text: a full stop is appended when the message's last
    // character sorts after "." ("Port Not Open." but "... (Error: 2)").
    static QString ErrorBoxText(const QString& message);
    static void ShowError(const QString& message);
    static void ShowException(const std::exception& error);
    static void ShowNotice(const QString& message);
};
