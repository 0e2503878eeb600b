/*
 * Turns POSIX clocks into seconds. A Span keeps the three start readings, so its thread CPU time
 * makes sense when read on the thread that started it.
 */
#include "Measure.h"

#include <ctime>

namespace {
double clockSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
} // namespace

double WallSeconds() {
    return clockSeconds(CLOCK_MONOTONIC);
}

double ThreadCpuSeconds() {
    return clockSeconds(CLOCK_THREAD_CPUTIME_ID);
}

double ProcessCpuSeconds() {
    return clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

void Span::Restart() {
    m_wall = WallSeconds();
    m_thread = ThreadCpuSeconds();
    m_process = ProcessCpuSeconds();
}
