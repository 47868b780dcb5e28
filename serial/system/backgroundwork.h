#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

// Work on a thread of its own, whose end is told on the thread that started it, through its
// event loop: nothing waits for it, and nothing runs inside a wait. The work shares with the
// caller only what it writes its result to; dropping the object before the end leaves the work
// to end on its own, unheard.
class BackgroundWork final : public QObject {
    Q_OBJECT

public:
    struct Start {
        std::unique_ptr<BackgroundWork> work;
        // Empty where `work` is set; else why no thread could start, or no means of hearing of
        // its end could be made.
        QString refusal;
    };
    static Start start(std::function<void()> work);

    ~BackgroundWork() override;
    BackgroundWork(const BackgroundWork &) = delete;

    // Waits here until the work has ended, or the time has passed; false when it has not. For
    // the end of the program, which has no event loop left to hear of it.
    bool waitForEnd(std::chrono::milliseconds timeout) const;
    BackgroundWork &operator=(const BackgroundWork &) = delete;

signals:
    void finished();

private:
    struct Job;
    explicit BackgroundWork(std::shared_ptr<Job> job);

    std::shared_ptr<Job> m_job;
    QSocketNotifier m_woken;
};
