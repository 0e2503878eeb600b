#pragma once

#include <QtGlobal>

// This process's memory from /proc/self/status, in KiB (-1 when unknown): the
// resident set now, and its peak so far.
qint64 VmRssKb();
qint64 VmHwmKb();
