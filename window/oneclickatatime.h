#pragma once

#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <variant>

class QEvent;
class QWidget;

// Runs the clicks of one window one at a time, each to its end. A click may end after its
// handler has returned, as an open does while it looks for other programs on the line: until
// then, the user's input to the window and the clicks of its buttons, from a screen reader's
// press too, wait here in the order they came, and are handled afterwards. Paint and timers go
// on meanwhile. While the click's message box is up, the box alone takes input: a press of a
// button of the window is dropped then, as modality drops the mouse and the keys.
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
    struct HeldEvent {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };
    using Waiting = std::variant<Click, HeldEvent>;

    bool isForTheWindow(QObject *watched, const QEvent &event) const;
    void start(const Click &click);
    void onEnded(quint64 click);
    void handleWaiting();

    QWidget &m_window;
    std::deque<Waiting> m_waiting;
    // The click under way, numbered so that a late or second end of an earlier one is no end.
    quint64 m_clicks = 0;
    bool m_clickUnderWay = false;
    bool m_boxShown = false;
    bool m_handlingWaiting = false;
};
