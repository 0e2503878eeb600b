#include "LineSpeed.h"

// Only these two headers: <asm/termbits.h> clashes with <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

int ReadLineSpeed(int fd) {
    struct termios2 attributes {};
    if (ioctl(fd, TCGETS2, &attributes) != 0)
        return -1;
    return int(attributes.c_ospeed);
}
