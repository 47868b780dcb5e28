#include "system/ttycalls.h"

#include <cerrno>
#include <cstring>

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A standard rate by its own flag, as programs that read the line with tcgetattr expect; any
// other through BOTHER and the rate itself.
tcflag_t speedFlag(qint32 rate)
{
    struct Standard {
        qint32 rate;
        tcflag_t flag;
    };
    // The B constants are codes, not rates, so they have to be looked up rather than computed.
    static constexpr Standard kStandard[] = {
        {50, B50},           {75, B75},           {110, B110},         {134, B134},
        {150, B150},         {200, B200},         {300, B300},         {600, B600},
        {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
        {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
        {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
        {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
        {3500000, B3500000}, {4000000, B4000000},
    };
    for (const Standard &standard : kStandard) {
        if (standard.rate == rate)
            return standard.flag;
    }
    // For example 250000 is not in the table: the kernel then takes the number from c_ospeed,
    // which applyFrame fills in for every rate.
    return BOTHER;
}

} // namespace

// O_NONBLOCK also holds for later writes, which is why writeSome can meet EAGAIN; O_CLOEXEC keeps
// a started program from inheriting the line and holding it open.
int ttycalls::openDevice(const QString &path)
{
    return ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

std::optional<quint64> ttycalls::lineDevice(int descriptor)
{
    struct stat node{};
    if (::fstat(descriptor, &node) != 0 || !S_ISCHR(node.st_mode))
        return std::nullopt;
    return node.st_rdev;
}

std::optional<quint64> ttycalls::lineDevice(const QString &path)
{
    struct stat node{};
    if (::stat(path.toLocal8Bit().constData(), &node) != 0 || !S_ISCHR(node.st_mode))
        return std::nullopt;
    return node.st_rdev;
}

std::optional<bool> ttycalls::isExclusive(int descriptor)
{
    int exclusive = 0;
    if (::ioctl(descriptor, TIOCGEXCL, &exclusive) != 0)
        return std::nullopt;
    return exclusive != 0;
}

bool ttycalls::setExclusive(int descriptor, bool exclusive)
{
    return ::ioctl(descriptor, exclusive ? TIOCEXCL : TIOCNXCL) == 0;
}

// The bytes are a raw termios2, meant only to be handed back to restoreFrame.
std::optional<QByteArray> ttycalls::savedFrame(int descriptor)
{
    termios2 line{};
    if (::ioctl(descriptor, TCGETS2, &line) != 0)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(&line), sizeof line);
}

void ttycalls::restoreFrame(int descriptor, const QByteArray &saved)
{
    termios2 line{};
    // An empty or foreign array leaves the line as it is, rather than setting it from a partial
    // structure.
    if (saved.size() != sizeof line)
        return;
    std::memcpy(&line, saved.constData(), sizeof line);
    ::ioctl(descriptor, TCSETS2, &line);
}

// Starts from the line's present settings and changes only the bits named here, so the rest
// survive.
bool ttycalls::applyFrame(int descriptor, const LineSettings &settings)
{
    termios2 line{};
    if (::ioctl(descriptor, TCGETS2, &line) != 0)
        return false;
    line.c_iflag &=
        ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    line.c_oflag &= ~tcflag_t(OPOST);
    line.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // Each field is cleared before it is set, as its values share bits: CS7 put over a leftover
    // CS8 would still read as CS8. With the shifted input rate bits at zero, input follows the
    // output rate.
    line.c_cflag &=
        ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
    line.c_cflag |= tcflag_t(CLOCAL | CREAD) | speedFlag(settings.baudRate);
    switch (settings.dataBits) {
    case 5: line.c_cflag |= CS5; break;
    case 6: line.c_cflag |= CS6; break;
    case 7: line.c_cflag |= CS7; break;
    // Any size other than 5, 6 or 7 becomes 8 bits.
    default: line.c_cflag |= CS8; break;
    }
    switch (settings.parity) {
    case Parity::None: break;
    case Parity::Even: line.c_cflag |= PARENB; break;
    case Parity::Odd: line.c_cflag |= PARENB | PARODD; break;
    // CMSPAR makes the parity bit constant, and PARODD then picks its value: set for mark, clear
    // for space.
    case Parity::Mark: line.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case Parity::Space: line.c_cflag |= PARENB | CMSPAR; break;
    }
    if (settings.stopBits == 2)
        line.c_cflag |= CSTOPB;
    line.c_ispeed = speed_t(settings.baudRate);
    line.c_ospeed = speed_t(settings.baudRate);
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    return ::ioctl(descriptor, TCSETS2, &line) == 0;
}

std::optional<int> ttycalls::queuedOutputBytes(int descriptor)
{
    int queued = 0;
    if (::ioctl(descriptor, TIOCOUTQ, &queued) != 0)
        return std::nullopt;
    return queued;
}

// What tcdrain does; termbits.h, which the read-back needs, cannot be included beside termios.h.
void ttycalls::drainTransmitter(int descriptor)
{
    ::ioctl(descriptor, TCSBRK, 1);
}

ttycalls::WriteResult ttycalls::writeSome(int descriptor, QByteArrayView bytes)
{
    const ssize_t written = ::write(descriptor, bytes.data(), static_cast<std::size_t>(bytes.size()));
    if (written >= 0)
        return {written, false};
    // A full buffer or an interrupting signal only means trying again later; any other error
    // counts as the line being gone.
    return {0, errno != EAGAIN && errno != EINTR};
}

bool ttycalls::waitForRoom(int descriptor, std::chrono::milliseconds timeout)
{
    pollfd room{descriptor, POLLOUT, 0};
    // poll also wakes for a hang-up or an error without being asked, so a positive result alone
    // does not prove room. A zero timeout looks once, a negative one waits without limit.
    return ::poll(&room, 1, static_cast<int>(timeout.count())) > 0 && (room.revents & POLLOUT) != 0;
}

bool ttycalls::hasHungUp(int descriptor)
{
    pollfd line{descriptor, POLLOUT, 0};
    // The zero timeout makes this a look, not a wait. POLLNVAL counts a descriptor that is no
    // longer open as hung up.
    return ::poll(&line, 1, 0) > 0 && (line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void ttycalls::discardOutput(int descriptor)
{
    ::ioctl(descriptor, TCFLSH, TCOFLUSH);
}

void ttycalls::discardInput(int descriptor)
{
    ::ioctl(descriptor, TCFLSH, TCIFLUSH);
}

std::optional<LineSettings> ttycalls::appliedFrame(int descriptor)
{
    termios2 line{};
    if (::ioctl(descriptor, TCGETS2, &line) != 0)
        return std::nullopt;
    LineSettings frame;
    // termios2 carries the rate as a plain number, so no table is needed on the way back.
    frame.baudRate = static_cast<qint32>(line.c_ospeed);
    switch (line.c_cflag & CSIZE) {
    case CS5: frame.dataBits = 5; break;
    case CS6: frame.dataBits = 6; break;
    case CS7: frame.dataBits = 7; break;
    default: frame.dataBits = 8; break;
    }
    // PARENB is tested first because the other two bits mean nothing without it. PARENB with
    // CMSPAR but no PARODD, for instance, reads as space.
    if ((line.c_cflag & PARENB) == 0)
        frame.parity = Parity::None;
    else if ((line.c_cflag & CMSPAR) != 0)
        frame.parity = (line.c_cflag & PARODD) != 0 ? Parity::Mark : Parity::Space;
    else
        frame.parity = (line.c_cflag & PARODD) != 0 ? Parity::Odd : Parity::Even;
    frame.stopBits = (line.c_cflag & CSTOPB) != 0 ? 2 : 1;
    return frame;
}

bool ttycalls::lockExclusively(int descriptor)
{
    // The lock belongs to the open file, not the process, and goes when its last descriptor is
    // closed.
    return ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
}
