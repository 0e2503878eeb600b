/*
 * Checks a benchmark's arguments against its usage lines at construction, then looks values up by
 * name on request. Bad input ends the process through Usage(), so callers need no error path.
 */
#include "BenchOptions.h"

#include <cstdio>
#include <cstdlib>

BenchOptions::BenchOptions(const QStringList& arguments, const QStringList& usage)
    : m_arguments(arguments.mid(1)), m_usage(usage) {
    for (const QString& arg : m_arguments) {
        if (!arg.startsWith(QLatin1String("--")))
            continue;
        if (arg == QLatin1String("--help"))
            Usage(QString());
        bool known = false;
        // An option's name is its usage line up to the first space: "--seconds N  run time" makes
        // --seconds known.
        for (const QString& line : m_usage)
            known = known || line.section(QLatin1Char(' '), 0, 0) == arg;
        if (!known)
            Usage(QStringLiteral("unknown option %1").arg(arg));
    }
}

QString BenchOptions::Text(const QString& name, const QString& fallback) const {
    const qsizetype i = m_arguments.indexOf(name);
    if (i < 0)
        return fallback;
    if (i + 1 >= m_arguments.size())
        Usage(QStringLiteral("%1 needs a value").arg(name));
    // The first occurrence wins, and whatever follows it is taken as the value.
    return m_arguments.at(i + 1);
}

double BenchOptions::Number(const QString& name, double fallback) const {
    const QString text = Text(name, QString());
    if (text.isEmpty())
        return fallback;
    bool ok = false;
    const double value = text.toDouble(&ok);
    // Negative numbers are refused as well as text that does not parse.
    if (!ok || value < 0)
        Usage(QStringLiteral("%1 takes a number, not \"%2\"").arg(name, text));
    return value;
}

bool BenchOptions::Flag(const QString& name) const {
    return m_arguments.contains(name);
}

void BenchOptions::Usage(const QString& problem) const {
    if (!problem.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(problem));
    std::fprintf(stderr, "options:\n");
    for (const QString& line : m_usage)
        std::fprintf(stderr, "  %s\n", qPrintable(line));
    // Asking for help is a success, 0; a problem gives 2.
    std::exit(problem.isEmpty() ? 0 : 2);
}
