#pragma once

#include <QObject>
#include <functional>

// Runs a handler from its own posted event, so that an error it raises leaves
// through Application::notify and crosses no toolkit code on the way (Qt's
// signal emission is not exception-safe). Handlers posted in order run in
// order, also inside nested event loops.
void Defer(std::function<void()> handler);

// Connects a signal to a handler that runs through Defer; the signal's
// arguments are dropped.
template <typename Sender, typename Signal>
void ConnectDeferred(Sender* sender, Signal signal, QObject* context,
                     std::function<void()> handler) {
    QObject::connect(sender, signal, context, [handler = std::move(handler)] { Defer(handler); });
}
