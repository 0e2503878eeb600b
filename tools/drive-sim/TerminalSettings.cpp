/*
 * Translates termios flag bits into LineSettings, with the speed fetched separately by
 * ReadLineSpeed(). No error is reported: if tcgetattr() fails the defaults come back (speed 0,
 * 8N1), and a speed that cannot be read becomes 0.
 */
#include "TerminalSettings.h"

#include "LineSpeed.h"

#include <termios.h>

namespace {

int DataBits(tcflag_t cflag) {
    switch (cflag & CSIZE) {
    case CS5:
        return 5;
    case CS6:
        return 6;
    case CS7:
        return 7;
    default:
        return 8;
    }
}

} // namespace

LineSettings ReadTerminalSettings(int fd) {
    LineSettings settings;
    termios attributes;
    if (tcgetattr(fd, &attributes) != 0)
        return settings;
    // termios holds only the table's speeds; the true rate comes through TCGETS2.
    settings.speed = qMax(0, ReadLineSpeed(fd));
    settings.dataBits = DataBits(attributes.c_cflag);
    settings.parityEnabled = attributes.c_cflag & PARENB;
    settings.oddParity = attributes.c_cflag & PARODD;
    // PARODD can be set while PARENB is off, so the letter depends on parityEnabled first;
    // oddParity still shows the bit as it stands.
    settings.parity = !settings.parityEnabled ? 'N' : settings.oddParity ? 'O' : 'E';
    settings.stopBits = attributes.c_cflag & CSTOPB ? 2 : 1;
    settings.rtsCts = attributes.c_cflag & CRTSCTS;
    settings.ixon = attributes.c_iflag & IXON;
    settings.ixoff = attributes.c_iflag & IXOFF;
    settings.ixany = attributes.c_iflag & IXANY;
    settings.vstart = attributes.c_cc[VSTART];
    settings.vstop = attributes.c_cc[VSTOP];
    return settings;
}
