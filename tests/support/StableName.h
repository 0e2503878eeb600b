#pragma once

// The stable name of the adapter that is plugged in, as a by-id name is: a
// symbolic link that a suite points at the simulated drive of the moment.

#include "DriveSim.h"

#include <QFile>
#include <QString>

class StableName {
public:
    explicit StableName(const QString& path) : m_path(path) {}
    ~StableName() { QFile::remove(m_path); }
    StableName(const StableName&) = delete;
    StableName& operator=(const StableName&) = delete;
    const QString& Path() const { return m_path; }
    void PointAt(const DriveSim& sim) {
        QFile::remove(m_path);
        QFile::link(sim.SlavePath(), m_path);
    }
    void Remove() { QFile::remove(m_path); }

private:
    QString m_path;
};
