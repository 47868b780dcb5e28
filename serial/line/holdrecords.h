#pragma once

#include <QByteArray>
#include <QtGlobal>

// The signal-safe copy of the hold registry (ownholds.h), kept apart because a fatal signal's
// handler can read only fixed memory.
// - Each hold records its descriptor, the settings to put back, whether the tool set exclusive
//   mode, and its lock file, each part as soon as it is taken.
// - A hold clears each part once it has undone it itself.
// - On SIGABRT, SIGSEGV, SIGBUS, SIGFPE or SIGILL the handler undoes what is still recorded,
//   with calls that are safe inside a signal, then lets the signal end the process as it would
//   have.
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
// The hold is wholly released; the record is free again.
void release(int record);

} // namespace holdrecords
