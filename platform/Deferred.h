#pragma once

#include <functional>

// Runs a handler from its own posted event, so that an error it raises leaves
// through Application::notify and crosses no toolkit code on the way (Qt's
// signal emission is not exception-safe). Handlers posted in order run in
// order, also inside nested event loops.
void Defer(std::function<void()> handler);
