#include "system/offthread.h"

#include <QEventLoop>
#include <QSocketNotifier>

#include <atomic>
#include <memory>
#include <thread>

#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// Shared by the caller and the work's thread, so that either may go first.
struct Job {
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::atomic<bool> done = false;

    Job() = default;
    Job(const Job &) = delete;
    Job &operator=(const Job &) = delete;
    ~Job()
    {
        if (wake >= 0)
            ::close(wake);
    }
};

} // namespace

bool runOffThread(std::function<void()> work)
{
    auto job = std::make_shared<Job>();
    if (job->wake < 0) {
        work();
        return true;
    }
    QEventLoop loop;
    QSocketNotifier woken(job->wake, QSocketNotifier::Read);
    QObject::connect(&woken, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    std::thread([job, work = std::move(work)] {
        work();
        job->done.store(true, std::memory_order_release);
        ::eventfd_write(job->wake, 1);
    }).detach();
    // Returns at once when the application is quitting already.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return job->done.load(std::memory_order_acquire);
}
