#pragma once

#include <csignal>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

// Other processes, each with some files open, as on a busy desktop: every look for the holders
// of a line goes through all of them. They do nothing but wait, and end with this object.
class BusyProcesses {
public:
    BusyProcesses(int count, int filesEach)
    {
        m_pids.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                for (int file = 0; file < filesEach; ++file)
                    ::open("/dev/null", O_RDONLY);
                ::pause();
                ::_exit(0);
            }
            if (pid > 0)
                m_pids.push_back(pid);
        }
    }
    ~BusyProcesses()
    {
        for (const pid_t pid : m_pids)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : m_pids)
            ::waitpid(pid, nullptr, 0);
    }
    BusyProcesses(const BusyProcesses &) = delete;
    BusyProcesses &operator=(const BusyProcesses &) = delete;

    bool allStarted(int count) const { return static_cast<int>(m_pids.size()) == count; }

private:
    std::vector<pid_t> m_pids;
};
