#pragma once

#include "settings/linesettings.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <optional>

// The Linux calls the line makes on its descriptor, kept in one place so that the port object
// reads as plain Qt.
namespace ttycalls {

// Opens a device for reading and writing, without making it the controlling terminal and
// without waiting for a carrier; -1 with errno set when it fails.
int openDevice(const QString &path);
// The kernel's close of a line may wait for its output, up to the port's closing_wait (30 s on
// usb-serial and cdc-acm), or for the FIFO at the line's rate: never on the window's thread.
void closeDevice(int descriptor);
// The device number of the line a descriptor or a path leads to, by which two names of the same
// line are known as one.
std::optional<quint64> lineDevice(int descriptor);
std::optional<quint64> lineDevice(const QString &path);

// Whether the line is in exclusive mode, in which only root can open it again.
std::optional<bool> isExclusive(int descriptor);
bool setExclusive(int descriptor, bool exclusive);

// The line's settings as they are, to put back at the close.
std::optional<QByteArray> savedFrame(int descriptor);
void restoreFrame(int descriptor, const QByteArray &saved);
// Raw bytes in the given frame and rate, no flow control, the modem lines ignored.
bool applyFrame(int descriptor, const LineSettings &settings);

// How many bytes the kernel still has queued for the line, or nothing when it cannot tell.
std::optional<int> queuedOutputBytes(int descriptor);

// Waits until the transmitter has sent the last byte handed to the kernel.
void drainTransmitter(int descriptor);
// Discards the output the kernel still has queued for the line, unsent.
void discardOutput(int descriptor);

// What one write of queued output came to: the bytes the kernel took, none when the line takes
// no more for now, and whether the line is gone.
struct WriteResult {
    qint64 taken = 0;
    bool lineGone = false;
};
WriteResult writeSome(int descriptor, QByteArrayView bytes);

// Waits until the line takes more output, or the time has passed; false when it has not.
bool waitForRoom(int descriptor, std::chrono::milliseconds timeout);

// Whether the line has hung up: the adapter was pulled, or the far end of a pty closed.
bool hasHungUp(int descriptor);

// Drops what the line received. The tool reads nothing, and unread input would keep waking the
// watch for a hang-up.
void discardInput(int descriptor);

// The frame the driver really set on an open line, rate included, as it reports it: a driver
// may round a rate or keep an old size without reporting an error.
std::optional<LineSettings> appliedFrame(int descriptor);

// Takes an exclusive flock on an open line without waiting, as programs that lock lines that
// way expect; false when another descriptor has one.
bool lockExclusively(int descriptor);

} // namespace ttycalls
