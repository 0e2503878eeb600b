/*
 * Wraps a function in an event of a private type and posts it to one shared receiver, whose
 * event() runs it on delivery; Defer itself returns before the handler has run.
 */
#include "Deferred.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace {

class HandlerEvent : public QEvent {
public:
    static QEvent::Type type() {
        // Registered once, on first use, so that sender and receiver compare the same number.
        static const auto t = static_cast<QEvent::Type>(QEvent::registerEventType());
        return t;
    }
    explicit HandlerEvent(std::function<void()> handler)
        : QEvent(type()), m_handler(std::move(handler)) {}
    void run() { m_handler(); }

private:
    std::function<void()> m_handler;
};

class HandlerRunner : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() != HandlerEvent::type())
            return QObject::event(e);
        static_cast<HandlerEvent*>(e)->run();
        return true;
    }
};

HandlerRunner* runner() {
    // Lives as long as the process: events may still be posted while it ends.
    static auto* instance = new HandlerRunner;
    return instance;
}

} // namespace

void Defer(std::function<void()> handler) {
    // The event queue owns the event from here and deletes it after delivery.
    QCoreApplication::postEvent(runner(), new HandlerEvent(std::move(handler)));
}
