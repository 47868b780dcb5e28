#pragma once

#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// The test's own side of the slave, which writes until the pty takes no more, so that the
// tool's own write must wait. The pty makes room once more shortly after it first refuses, so
// it is filled until it has stayed full for a while.
class LineFiller {
public:
    explicit LineFiller(const QString &slave)
        : m_descriptor(::open(slave.toLocal8Bit().constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK))
    {
    }
    ~LineFiller() { ::close(m_descriptor); }
    LineFiller(const LineFiller &) = delete;
    LineFiller &operator=(const LineFiller &) = delete;

    QByteArray fill() const
    {
        constexpr int kStaysFullMillis = 200;
        const QByteArray chunk(256, 'x');
        QByteArray filler;
        pollfd room{m_descriptor, POLLOUT, 0};
        while (::poll(&room, 1, kStaysFullMillis) > 0 && (room.revents & POLLOUT) != 0) {
            const ssize_t written = ::write(m_descriptor, chunk.constData(), chunk.size());
            if (written > 0)
                filler += chunk.left(written);
        }
        return filler;
    }

private:
    int m_descriptor;
};
