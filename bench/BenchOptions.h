#pragma once

// Command-line options of a benchmark: "--name value" pairs and bare flags.
// An unknown option or a value that is not a number ends the program with usage.

#include <QString>
#include <QStringList>

class BenchOptions {
public:
    // usage: one line a known option, e.g. "--seconds N  run time (default 60)".
    BenchOptions(const QStringList& arguments, const QStringList& usage);
    double Number(const QString& name, double fallback) const;
    QString Text(const QString& name, const QString& fallback) const;
    bool Flag(const QString& name) const;

private:
    [[noreturn]] void Usage(const QString& problem) const;
    QStringList m_arguments;
    QStringList m_usage;
};
