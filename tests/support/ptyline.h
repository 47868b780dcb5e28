#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// Whether a line is in exclusive mode, or nothing when it cannot be asked; only root can open
// a line in exclusive mode to ask, and a pty keeps the mode after its last holder is gone.
inline std::optional<bool> exclusiveMode(const QString &slave)
{
    constexpr unsigned long kTiocgexcl = 0x80045440;
    const int descriptor = ::open(slave.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    int exclusive = 0;
    const bool read = descriptor >= 0 && ::ioctl(descriptor, kTiocgexcl, &exclusive) == 0;
    if (descriptor >= 0)
        ::close(descriptor);
    return read ? std::optional(exclusive != 0) : std::nullopt;
}

// Whether two line settings are the same, field by field: termios has padding, so its bytes may
// differ where its values do not.
inline bool sameTermios(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc)) &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// A pseudo-terminal standing in for a serial line, and a device directory of its own in which
// the slave is linked as ttyUSB0. The test keeps only the master: it reads what the tool sent
// from there, and the line's settings too, which a pty master reports for its slave. No
// descriptor of the slave is kept, so nothing but the tool holds the line.
class PtyLine {
public:
    PtyLine()
    {
        int slave = -1;
        if (::openpty(&m_master, &slave, nullptr, nullptr, nullptr) != 0)
            return;
        m_slaveName = QString::fromLocal8Bit(::ttyname(slave));
        ::close(slave);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        QDir(m_root.path()).mkpath(QStringLiteral("dev"));
        QDir(m_root.path()).mkpath(QStringLiteral("sys"));
        QFile::link(m_slaveName, devicePath());
    }
    ~PtyLine() { closeMaster(); }
    PtyLine(const PtyLine &) = delete;
    PtyLine &operator=(const PtyLine &) = delete;

    bool isValid() const { return m_master >= 0 && QFile::exists(devicePath()); }
    QString deviceDir() const { return m_root.filePath(QStringLiteral("dev")); }
    QString sysfsDir() const { return m_root.filePath(QStringLiteral("sys")); }
    QString devicePath() const { return m_root.filePath(QStringLiteral("dev/ttyUSB0")); }
    QString slaveName() const { return m_slaveName; }

    // Reads from the master until `count` bytes have come or the deadline has passed.
    QByteArray read(qsizetype count, std::chrono::milliseconds deadline = std::chrono::seconds(5)) const
    {
        QByteArray received;
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (received.size() < count) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd fd{m_master, POLLIN, 0};
            const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
            // A signal cuts the wait short, such as the SIGCHLD that Qt's handler takes when one
            // of the test's children ends; the bytes may still be coming.
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            if ((fd.revents & POLLIN) == 0) {
                // No one has the slave open: the master reports a hang-up until someone does.
                constexpr int kHangUpPollMicros = 1000;
                ::usleep(kHangUpPollMicros);
                continue;
            }
            char buffer[4096];
            const ssize_t got = ::read(m_master, buffer, sizeof buffer);
            if (got > 0)
                received.append(buffer, got);
        }
        return received;
    }

    // What the device sends, to whoever has the slave open.
    bool write(const QByteArray &bytes) const
    {
        return ::write(m_master, bytes.constData(), static_cast<std::size_t>(bytes.size())) == bytes.size();
    }

    // How many bytes wait on the master, without reading them.
    int pending() const
    {
        int count = 0;
        return ::ioctl(m_master, FIONREAD, &count) == 0 ? count : -1;
    }

    termios lineTermios() const
    {
        termios settings{};
        ::tcgetattr(m_master, &settings);
        return settings;
    }

    // As when the adapter is pulled: the line hangs up and its node goes away.
    void unplug()
    {
        closeMaster();
        QFile::remove(devicePath());
    }

private:
    void closeMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

    QTemporaryDir m_root;
    int m_master = -1;
    QString m_slaveName;
};
