#include "ttycalls.h"

#include <cerrno>

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

bool ttycalls::writePermissionDenied(const QString &devicePath)
{
    return ::access(devicePath.toLocal8Bit().constData(), W_OK) != 0 && errno == EACCES;
}

std::optional<int> ttycalls::queuedOutputBytes(int descriptor)
{
    int queued = 0;
    if (::ioctl(descriptor, TIOCOUTQ, &queued) != 0)
        return std::nullopt;
    return queued;
}

void ttycalls::drainTransmitter(int descriptor)
{
    ::tcdrain(descriptor);
}
