#pragma once

#include "handlers/porttoggle.h"
#include "line/mscomm.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <memory>

// An open goes on in the event loop until its look for other holders has ended; these let the
// loop run, as the window's does, until then.
namespace openwait {

inline constexpr int kDeadlineMs = 20000;

// Whether the port's open, if one is under way, ended within the deadline. The wait ends the
// moment the open does, so that a soak of many opens spends no time between them.
inline bool untilEnded(MSComm &port)
{
    struct Wait {
        bool ended = false;
        QEventLoop *loop = nullptr;
    };
    const auto wait = std::make_shared<Wait>();
    port.whenOpenEnds([wait] {
        wait->ended = true;
        if (wait->loop)
            wait->loop->quit();
    });
    if (!wait->ended) {
        QEventLoop loop;
        wait->loop = &loop;
        // A timer of its own, gone with the wait: a single-shot one would leave an object for a
        // deferred delete that no event loop of the test's ever runs.
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(kDeadlineMs);
        loop.exec();
        wait->loop = nullptr;
    }
    return wait->ended;
}

// Sets PortOpen and waits for the open's end; true when the port is open then.
inline bool open(MSComm &port)
{
    return port.setPortOpen(true) && untilEnded(port) && port.portOpen().value_or(false);
}

// The toggle, run to its last step.
inline bool toggle(WindowActions &window, PortProperties &port)
{
    bool ended = false;
    togglePort(window, port, [&] { ended = true; });
    return QTest::qWaitFor([&] { return ended; }, kDeadlineMs);
}

} // namespace openwait
