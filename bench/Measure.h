#pragma once

// Clocks of this process, as the benchmarks report them.

#include <QtGlobal>

double WallSeconds();       // monotonic
double ThreadCpuSeconds();  // the calling thread (the GUI thread in every benchmark)
double ProcessCpuSeconds(); // every thread, the simulated drive's included

// A span of wall and CPU time, started at construction.
class Span {
public:
    Span() { Restart(); }
    void Restart();
    double Wall() const { return WallSeconds() - m_wall; }
    double ThreadCpu() const { return ThreadCpuSeconds() - m_thread; }
    double ProcessCpu() const { return ProcessCpuSeconds() - m_process; }

private:
    double m_wall = 0;
    double m_thread = 0;
    double m_process = 0;
};
