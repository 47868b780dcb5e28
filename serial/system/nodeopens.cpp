#include "system/nodeopens.h"

#include <QFile>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

nodeopens::Node nodeFrom(const struct stat &status)
{
    return {status.st_dev, status.st_ino};
}

} // namespace

std::optional<nodeopens::Node> nodeopens::nodeAt(const QString &path)
{
    struct stat status{};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return nodeFrom(status);
}

std::optional<nodeopens::Node> nodeopens::nodeOf(int descriptor)
{
    struct stat status{};
    if (::fstat(descriptor, &status) != 0)
        return std::nullopt;
    return nodeFrom(status);
}

int nodeopens::newWatch()
{
    // Without IN_NONBLOCK, readEvents would block once the queue is empty instead of returning.
    return ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

int nodeopens::watchNode(int watchDescriptor, const QString &path)
{
    constexpr std::uint32_t kOpensAndCloses = IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE;
    // Watching the same inode twice gives the same number, so one unwatchNode ends both.
    return ::inotify_add_watch(watchDescriptor, QFile::encodeName(path).constData(), kOpensAndCloses);
}

void nodeopens::unwatchNode(int watchDescriptor, int node)
{
    ::inotify_rm_watch(watchDescriptor, node);
}

void nodeopens::endWatch(int watchDescriptor)
{
    if (watchDescriptor >= 0)
        ::close(watchDescriptor);
}

std::vector<nodeopens::Event> nodeopens::readEvents(int watchDescriptor)
{
    std::vector<Event> events;
    // Aligned as the kernel writes its records; a watch on a single node has no names in them.
    alignas(inotify_event) std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t got = ::read(watchDescriptor, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return events;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            inotify_event record{};
            std::memcpy(&record, buffer.data() + at, sizeof(record));
            if ((record.mask & IN_Q_OVERFLOW) != 0)
                events.push_back({record.wd, Event::Kind::Lost});
            if ((record.mask & IN_OPEN) != 0)
                events.push_back({record.wd, Event::Kind::Opened});
            if ((record.mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) != 0)
                events.push_back({record.wd, Event::Kind::Closed});
            at += static_cast<ssize_t>(sizeof(inotify_event) + record.len);
        }
    }
}
