#pragma once

#include <QProcess>

#include <string>

// Other processes, each with some files open, as on a busy desktop: every look for the holders
// of a line goes through all of them. They do nothing but wait, and end with this object. The
// busyfarm program makes them, so that neither a test nor a bench forks its own grown self
// thousands of times.
class BusyProcesses {
public:
    BusyProcesses(int count, int filesEach);
    ~BusyProcesses();
    BusyProcesses(const BusyProcesses &) = delete;
    BusyProcesses &operator=(const BusyProcesses &) = delete;

    // Why not every process runs with its files open; empty when they all do.
    const std::string &why() const { return m_why; }

private:
    QProcess m_farm;
    std::string m_why;
};
