/*
 * Prints results to standard output as they come and counts the goals missed and checks failed.
 * ExitCode() belongs at the end, since it prints the closing tally as well as returning the code.
 */
#include "Report.h"

#include <cstdio>

namespace {
void line(const QString& text) {
    // The text goes through %s because goals hold percent signs, and the flush shows each line at
    // once even when output is a pipe.
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}
} // namespace

void Report::Section(const QString& title) {
    line(QString());
    line(QStringLiteral("== %1").arg(title));
}

void Report::Note(const QString& text) {
    line(QStringLiteral("   %1").arg(text));
}

void Report::Figure(const QString& name, double value, const QString& unit, int decimals) {
    line(QStringLiteral("   %1: %2 %3").arg(name, QString::number(value, 'f', decimals), unit));
}

void Report::Goal(const QString& goal, bool met, const QString& measured) {
    if (!met)
        ++m_goalsMissed;
    line(QStringLiteral("%1 goal: %2 (measured %3)")
             .arg(met ? QStringLiteral("PASS") : QStringLiteral("FAIL"), goal, measured));
}

void Report::Check(const QString& check, bool ok, const QString& detail) {
    if (!ok)
        ++m_checksFailed;
    line(QStringLiteral("%1 check: %2%3")
             .arg(ok ? QStringLiteral("PASS") : QStringLiteral("FAIL"), check,
                  detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail)));
}

int Report::ExitCode() const {
    line(QString());
    line(QStringLiteral("%1 goal(s) missed, %2 check(s) failed")
             .arg(m_goalsMissed)
             .arg(m_checksFailed));
    return m_checksFailed > 0 ? 1 : 0;
}

QString MiB(qint64 kb) {
    // 1536 gives "1.5 MiB".
    return QStringLiteral("%1 MiB").arg(double(kb) / 1024.0, 0, 'f', 1);
}
