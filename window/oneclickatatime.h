#pragma once

#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <variant>

class QEvent;
class QWidget;

// Runs the clicks of one window one at a time, each to its end, which may come after its handler
// has returned: an open ends only after the search for other holders of the line, and a restore
// clicked while the port reopens its returning device ends with that reopen.
//  - Until then, the user's input to the window and the clicks of its buttons, a screen reader's
//    press included, wait here in order and are handled afterwards; painting and timers go on.
//  - While the click's message box is up, only the box takes input: a press of a button of the
//    window is dropped, as modality drops mouse and key input.
class OneClickAtATime final : public QObject {
    Q_OBJECT

public:
    // Called by a click once it is over.
    using Ended = std::function<void()>;
    using Click = std::function<void(Ended)>;

    explicit OneClickAtATime(QWidget &window);
    ~OneClickAtATime() override;

    OneClickAtATime(const OneClickAtATime &) = delete;
    OneClickAtATime &operator=(const OneClickAtATime &) = delete;

    // Runs the click now, or once the clicks and input before it have been handled.
    void run(Click click);

    // While one lives, the click's modal box is up.
    class [[nodiscard]] BoxShown {
    public:
        explicit BoxShown(OneClickAtATime &clicks);
        ~BoxShown();
        BoxShown(const BoxShown &) = delete;
        BoxShown &operator=(const BoxShown &) = delete;

    private:
        OneClickAtATime &m_clicks;
    };

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct QueuedEvent {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };
    using Waiting = std::variant<Click, QueuedEvent>;

    bool isForTheWindow(QObject *watched, const QEvent &event) const;
    void start(const Click &click);
    void onEnded(quint64 click);
    void handleWaiting();

    QWidget &m_window;
    std::deque<Waiting> m_waiting;
    // Numbers the clicks, so that a late or repeated end of an earlier click is ignored.
    quint64 m_clicks = 0;
    bool m_clickUnderWay = false;
    bool m_boxShown = false;
    bool m_handlingWaiting = false;
};
