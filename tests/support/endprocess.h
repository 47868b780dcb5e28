#pragma once

#include <QProcess>

// How a process the test started is asked to end: by SIGTERM, or, for one that reads its input
// until it closes, by closing that.
enum class AskToEnd { Terminate, CloseInput };

// Ends a process the test started, so that none outlives the test: asked first, and killed when
// it has not ended five seconds later.
inline void endProcess(QProcess &process, AskToEnd ask = AskToEnd::Terminate)
{
    if (process.state() == QProcess::NotRunning)
        return;
    if (ask == AskToEnd::CloseInput)
        process.closeWriteChannel();
    else
        process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}
