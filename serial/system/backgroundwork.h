#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

// Runs work on a thread of its own and emits `finished` through the event loop of the thread that
// started it, so nothing blocks waiting for it and nothing runs inside a wait. The work shares
// with the caller only what it writes its result to; destroying the object before the end lets
// the work finish unobserved.
class BackgroundWork final : public QObject {
    Q_OBJECT

public:
    struct Start {
        std::unique_ptr<BackgroundWork> work;
        // Empty when `work` is set; otherwise why no thread could start, or why the eventfd that
        // signals its end could not be made.
        QString error;
    };
    static Start start(std::function<void()> work);

    ~BackgroundWork() override;
    BackgroundWork(const BackgroundWork &) = delete;

    // Blocks until the work has ended or the timeout has passed; false on timeout. For the
    // program's exit, when no event loop is left to deliver `finished`.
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
