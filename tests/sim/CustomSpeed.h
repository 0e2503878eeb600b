#pragma once

// Sets a non-standard line speed on a terminal (both directions), as Qt does
// for rates outside the termios table; false on failure.
bool SetCustomSpeed(int fd, int speed);
