#pragma once

#include <QByteArray>
#include <QtGlobal>

// What a fatal signal (SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL) leaves to undo of the tool's
// holds, kept in fixed memory that its handler may read: for each hold the descriptor, the
// settings to put back, whether the tool set exclusive mode, and its lock file. The handler
// undoes only that, with calls that are safe inside a signal, then lets the signal end the
// process as it would have. Each record says only what is still to undo: a hold clears each
// part once it has undone it itself.
namespace holdrecords {

// A record for a hold about to be taken, or -1 when every record is taken. The handler is
// installed at the first.
int record();
void keepDescriptor(int record, int descriptor);
void keepSettings(int record, const QByteArray &termios2Bytes);
void keepExclusive(int record);
// The lock file, by path and by the file the tool made, which alone the handler removes.
void keepLock(int record, const QByteArray &path, quint64 device, quint64 inode);

void forgetSettings(int record);
void forgetExclusive(int record);
void forgetDescriptor(int record);
// The hold is wholly let go; the record is free again.
void release(int record);

} // namespace holdrecords
