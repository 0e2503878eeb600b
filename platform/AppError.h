#pragma once

#include <QString>
#include <stdexcept>

// Errors are exceptions. Handlers never catch them; the application's event
// delivery (Application::notify) shows them in the standard error box.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};
