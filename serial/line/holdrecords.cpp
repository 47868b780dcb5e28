#include "line/holdrecords.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>

#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kRecords = 32;
constexpr std::size_t kLockPathSize = 4096;
constexpr std::array kFatalSignals{SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// Each flag is published after the data it stands for, so that the handler, on whatever thread
// the signal comes, reads only data that is whole.
struct Record {
    std::atomic<bool> inUse{false};
    std::atomic<int> descriptor{-1};
    std::atomic<bool> hasSettings{false};
    termios2 settings{};
    std::atomic<bool> madeExclusive{false};
    std::atomic<bool> hasLock{false};
    std::array<char, kLockPathSize> lockPath{};
    dev_t lockDevice = 0;
    ino_t lockInode = 0;
};

std::array<Record, kRecords> g_records;
// Indexed like kFatalSignals: g_previous[1] is the action SIGSEGV had before.
std::array<struct sigaction, kFatalSignals.size()> g_previous{};
pid_t g_pid = 0;

// Whether the file under the lock's name is still the one the tool made, naming this process.
bool lockIsStillOurs(const Record &record)
{
    struct stat info{};
    if (::lstat(record.lockPath.data(), &info) != 0 || info.st_dev != record.lockDevice ||
        info.st_ino != record.lockInode)
        return false;
    const int descriptor = ::open(record.lockPath.data(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    std::array<char, 32> content{};
    const ssize_t got = ::read(descriptor, content.data(), content.size() - 1);
    ::close(descriptor);
    long pid = 0;
    ssize_t at = 0;
    while (at < got && content[std::size_t(at)] == ' ')
        ++at;
    for (; at < got && content[std::size_t(at)] >= '0' && content[std::size_t(at)] <= '9'; ++at)
        pid = pid * 10 + (content[std::size_t(at)] - '0');
    return pid == g_pid;
}

void releaseEveryRecord()
{
    for (Record &record : g_records) {
        if (!record.inUse)
            continue;
        const int descriptor = record.descriptor;
        if (descriptor >= 0) {
            // Both ioctls need the descriptor open, and the settings go back while the line is
            // still exclusive.
            if (record.hasSettings)
                ::ioctl(descriptor, TCSETS2, &record.settings);
            if (record.madeExclusive)
                ::ioctl(descriptor, TIOCNXCL);
            ::close(descriptor);
        }
        // The lock goes last, so that programs which respect it stay away until the line is
        // restored and closed.
        if (record.hasLock && lockIsStillOurs(record))
            ::unlink(record.lockPath.data());
    }
}

// The signal then ends the process as it would have, or goes to the handler that was there
// before, as a sanitizer's is.
void onFatalSignal(int signal)
{
    releaseEveryRecord();
    for (std::size_t at = 0; at < kFatalSignals.size(); ++at) {
        // The signal stays blocked while its handler runs, so the raise below takes effect on
        // return, when the former action is back in place.
        if (kFatalSignals[at] == signal)
            ::sigaction(signal, &g_previous[at], nullptr);
    }
    ::raise(signal);
}

void installHandler()
{
    g_pid = ::getpid();
    struct sigaction action{};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t at = 0; at < kFatalSignals.size(); ++at)
        ::sigaction(kFatalSignals[at], &action, &g_previous[at]);
}

Record *recordAt(int record)
{
    // The -1 of a full table gives null here, which turns each keep, forget and release into a
    // no-op.
    return record >= 0 && record < kRecords ? &g_records[std::size_t(record)] : nullptr;
}

} // namespace

int holdrecords::record()
{
    // A second installation would save onFatalSignal as its own predecessor, and the raise would
    // then lead back to it without end.
    static std::once_flag installed;
    std::call_once(installed, installHandler);
    for (int at = 0; at < kRecords; ++at) {
        Record &record = g_records[std::size_t(at)];
        // A failed exchange writes true into this, so it must start false for each slot.
        bool free = false;
        if (record.inUse.compare_exchange_strong(free, true))
            return at;
    }
    return -1;
}

void holdrecords::keepDescriptor(int record, int descriptor)
{
    if (Record *kept = recordAt(record))
        kept->descriptor = descriptor;
}

void holdrecords::keepSettings(int record, const QByteArray &termios2Bytes)
{
    Record *kept = recordAt(record);
    if (!kept || termios2Bytes.size() != sizeof kept->settings)
        return;
    // Cleared during the copy: a signal that comes halfway finds no settings rather than half of
    // them.
    kept->hasSettings = false;
    std::memcpy(&kept->settings, termios2Bytes.constData(), sizeof kept->settings);
    kept->hasSettings = true;
}

void holdrecords::keepExclusive(int record)
{
    if (Record *kept = recordAt(record))
        kept->madeExclusive = true;
}

void holdrecords::keepLock(int record, const QByteArray &path, quint64 device, quint64 inode)
{
    Record *kept = recordAt(record);
    if (!kept || std::size_t(path.size()) >= kLockPathSize)
        return;
    kept->hasLock = false;
    // The extra byte is the terminating zero that lstat, open and unlink rely on; a path of 4095
    // bytes just fits.
    std::memcpy(kept->lockPath.data(), path.constData(), std::size_t(path.size()) + 1);
    kept->lockDevice = dev_t(device);
    kept->lockInode = ino_t(inode);
    kept->hasLock = true;
}

void holdrecords::forgetSettings(int record)
{
    if (Record *kept = recordAt(record))
        kept->hasSettings = false;
}

void holdrecords::forgetExclusive(int record)
{
    if (Record *kept = recordAt(record))
        kept->madeExclusive = false;
}

void holdrecords::forgetDescriptor(int record)
{
    if (Record *kept = recordAt(record))
        kept->descriptor = -1;
}

void holdrecords::release(int record)
{
    Record *kept = recordAt(record);
    if (!kept)
        return;
    // Closes and restores nothing itself. inUse goes last, since another thread may claim the slot
    // at once and must find it empty.
    kept->hasSettings = false;
    kept->madeExclusive = false;
    kept->descriptor = -1;
    kept->hasLock = false;
    kept->inUse = false;
}
