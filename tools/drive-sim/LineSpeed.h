#pragma once

// The line speed in bits per second that the terminal attributes of fd hold,
// non-standard rates included; -1 when they cannot be read.
int ReadLineSpeed(int fd);
