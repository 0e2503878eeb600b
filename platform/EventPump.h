#pragma once

// Handles events for a period of real time and returns after it: a pause
// during which the window stays live.
void ProcessEventsFor(int milliseconds);
