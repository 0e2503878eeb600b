/*
 * Sets any bit rate for both directions by reading the terminal's termios2 settings, putting
 * BOTHER in place of the coded rates and writing them back, other settings unchanged.
 */
#include "CustomSpeed.h"

// Only these two headers: <asm/termbits.h> clashes with <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

bool SetCustomSpeed(int fd, int speed) {
    struct termios2 attributes {};
    if (ioctl(fd, TCGETS2, &attributes) != 0)
        return false;
    attributes.c_cflag &= ~CBAUD;
    attributes.c_cflag |= BOTHER;
    attributes.c_cflag &= ~(CBAUD << IBSHIFT);
    attributes.c_cflag |= BOTHER << IBSHIFT;
    attributes.c_ispeed = speed;
    attributes.c_ospeed = speed;
    return ioctl(fd, TCSETS2, &attributes) == 0;
}
