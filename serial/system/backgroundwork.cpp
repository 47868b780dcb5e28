#include "system/backgroundwork.h"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

// Shared by the caller and the work's thread, so that either may end first.
struct BackgroundWork::Job {
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    Job() = default;
    Job(const Job &) = delete;
    Job &operator=(const Job &) = delete;
    ~Job()
    {
        if (wake >= 0)
            ::close(wake);
    }
};

namespace {

QString systemRefused(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

BackgroundWork::Start BackgroundWork::start(std::function<void()> work)
{
    auto job = std::make_shared<Job>();
    if (job->wake < 0)
        return {nullptr, systemRefused(errno)};
    std::unique_ptr<BackgroundWork> background(new BackgroundWork(job));
    // A process at its limit of threads or memory is refused a thread: the caller says so,
    // rather than the process ending on an uncaught exception.
    try {
        std::thread([job, work = std::move(work)] {
            work();
            ::eventfd_write(job->wake, 1);
        }).detach();
    } catch (const std::system_error &error) {
        return {nullptr, systemRefused(error.code().value())};
    }
    return {std::move(background), {}};
}

BackgroundWork::BackgroundWork(std::shared_ptr<Job> job)
    : m_job(std::move(job)), m_woken(m_job->wake, QSocketNotifier::Read)
{
    connect(&m_woken, &QSocketNotifier::activated, this, [this] {
        m_woken.setEnabled(false);
        emit finished();
    });
}

BackgroundWork::~BackgroundWork() = default;

// poll does not read the eventfd, so its count stays for the notifier.
bool BackgroundWork::waitForEnd(std::chrono::milliseconds timeout) const
{
    pollfd woken{m_job->wake, POLLIN, 0};
    return ::poll(&woken, 1, static_cast<int>(timeout.count())) > 0;
}
