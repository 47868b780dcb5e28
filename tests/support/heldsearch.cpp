#include "heldsearch.h"

#include "line/lineopening.h"
#include "line/ownhold.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace {

// Where the armed search waits and for how long at most, whether it waits now, how many
// searches have ended, and what runs at the next lock check.
struct State {
    heldsearch::Gate gate = heldsearch::Gate::BeforeTheScan;
    std::chrono::milliseconds longest{0};
    bool armed = false;
    bool held = false;
    int ended = 0;
    std::function<void()> atTheLockCheck;
    std::mutex mutex;
    std::condition_variable changed;
};

State &state()
{
    static State state;
    return state;
}

void waitIfArmed(heldsearch::Gate here)
{
    State &search = state();
    std::unique_lock lock(search.mutex);
    if (!search.armed || search.gate != here)
        return;
    search.held = true;
    search.changed.notify_all();
    search.changed.wait_for(lock, search.longest, [&] { return !search.armed; });
    search.armed = false;
    search.held = false;
    search.changed.notify_all();
}

} // namespace

otherholders::Look lineopening::searchForOtherHolders(const QString &devicePath,
                                                      const std::optional<QString> &ownLock)
{
    waitIfArmed(heldsearch::Gate::BeforeTheScan);
    otherholders::Look found = otherholders::otherHolder(devicePath, ownLock);
    waitIfArmed(heldsearch::Gate::AfterTheScan);
    const std::lock_guard lock(state().mutex);
    ++state().ended;
    return found;
}

bool OwnHold::lockIsStillOurs() const
{
    std::function<void()> meanwhile;
    {
        const std::lock_guard lock(state().mutex);
        meanwhile = std::exchange(state().atTheLockCheck, {});
    }
    if (meanwhile)
        meanwhile();
    return !m_lock || m_lock->isStillOurs();
}

void heldsearch::arm(Gate gate, std::chrono::milliseconds longest)
{
    const std::lock_guard lock(state().mutex);
    state().armed = true;
    state().gate = gate;
    state().longest = longest;
    state().ended = 0;
}

bool heldsearch::isHeld()
{
    const std::lock_guard lock(state().mutex);
    return state().held;
}

void heldsearch::letThrough()
{
    const std::lock_guard lock(state().mutex);
    state().armed = false;
    state().atTheLockCheck = {};
    state().changed.notify_all();
}

void heldsearch::atTheLockCheck(std::function<void()> meanwhile)
{
    const std::lock_guard lock(state().mutex);
    state().atTheLockCheck = std::move(meanwhile);
    state().ended = 0;
}

int heldsearch::searchesEnded()
{
    const std::lock_guard lock(state().mutex);
    return state().ended;
}
