#pragma once

// Clocks of this process, as the benchmarks report them.

#include <QByteArray>
#include <QtGlobal>

double WallSeconds();       // monotonic
double ThreadCpuSeconds();  // the calling thread (the GUI thread in every benchmark)
double ProcessCpuSeconds(); // every thread, the simulated drive's included
double DriveCpuSeconds();   // the simulated drives' threads that are running now
// The running threads of that name (as /proc shows it): their CPU time, and
// how often they went to sleep (each a wake-up to come).
double NamedThreadsCpuSeconds(const QByteArray& name);
qint64 NamedThreadsSleeps(const QByteArray& name);

// A span of wall and CPU time, started at construction.
class Span {
public:
    Span() { Restart(); }
    void Restart();
    double Wall() const { return WallSeconds() - m_wall; }
    double ThreadCpu() const { return ThreadCpuSeconds() - m_thread; }
    double ProcessCpu() const { return ProcessCpuSeconds() - m_process; }
    // The program's own threads: the GUI thread and the port's receiving
    // thread, the drives taken out (drives must run for the whole span).
    double ProgramCpu() const { return ProcessCpu() - (DriveCpuSeconds() - m_drive); }

private:
    double m_wall = 0;
    double m_thread = 0;
    double m_process = 0;
    double m_drive = 0;
};
