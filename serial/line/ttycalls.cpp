/*
 * Wraps single system calls on a line's descriptor, which the caller opens and keeps; nothing here
 * closes it or remembers anything. A sender can wait with waitForRoom, pass bytes to writeSome and
 * follow the rest with queuedOutputBytes and drainTransmitter.
 */
#include "ttycalls.h"

#include <cerrno>

#include <asm/termbits.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

std::optional<int> ttycalls::queuedOutputBytes(int descriptor)
{
    int queued = 0;
    // A failed query gives no value, not 0, which would read as an empty queue.
    if (::ioctl(descriptor, TIOCOUTQ, &queued) != 0)
        return std::nullopt;
    return queued;
}

// What tcdrain does; termbits.h, which the read-back needs, cannot stand beside termios.h.
void ttycalls::drainTransmitter(int descriptor)
{
    ::ioctl(descriptor, TCSBRK, 1);
}

ttycalls::WriteResult ttycalls::writeSome(int descriptor, QByteArrayView bytes)
{
    const ssize_t written = ::write(descriptor, bytes.data(), static_cast<std::size_t>(bytes.size()));
    if (written >= 0)
        return {written, false};
    // A full queue or an interrupting signal is no failure: nothing was taken, and the same bytes
    // can be offered again.
    return {0, errno != EAGAIN && errno != EINTR};
}

bool ttycalls::waitForRoom(int descriptor, std::chrono::milliseconds timeout)
{
    pollfd room{descriptor, POLLOUT, 0};
    return ::poll(&room, 1, static_cast<int>(timeout.count())) > 0 && (room.revents & POLLOUT) != 0;
}

bool ttycalls::hasHungUp(int descriptor)
{
    pollfd line{descriptor, POLLOUT, 0};
    // poll reports these three events unasked, and the timeout of 0 makes it return at once.
    return ::poll(&line, 1, 0) > 0 && (line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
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
    frame.baudRate = static_cast<qint32>(line.c_ospeed);
    switch (line.c_cflag & CSIZE) {
    case CS5: frame.dataBits = QSerialPort::Data5; break;
    case CS6: frame.dataBits = QSerialPort::Data6; break;
    case CS7: frame.dataBits = QSerialPort::Data7; break;
    default: frame.dataBits = QSerialPort::Data8; break;
    }
    // CMSPAR is tested before odd and even because PARODD serves both pairs: with CMSPAR it means
    // mark, without it odd.
    if ((line.c_cflag & PARENB) == 0)
        frame.parity = QSerialPort::NoParity;
    else if ((line.c_cflag & CMSPAR) != 0)
        frame.parity = (line.c_cflag & PARODD) != 0 ? QSerialPort::MarkParity : QSerialPort::SpaceParity;
    else
        frame.parity = (line.c_cflag & PARODD) != 0 ? QSerialPort::OddParity : QSerialPort::EvenParity;
    frame.stopBits = (line.c_cflag & CSTOPB) != 0 ? QSerialPort::TwoStop : QSerialPort::OneStop;
    return frame;
}

bool ttycalls::lockExclusively(int descriptor)
{
    // LOCK_NB makes a lock that is already taken fail at once.
    return ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
}
