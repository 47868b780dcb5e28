#include "window/oneclickatatime.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace {

// What the user does to a window: the pointer, the keys, and the window manager's close.
bool isUserInput(const QEvent &event)
{
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::Close: return event.spontaneous();
    default: return false;
    }
}

} // namespace

OneClickAtATime::OneClickAtATime(QWidget &window) : QObject(&window), m_window(window)
{
    // Input reaches the window's native window first, and only then the control under it.
    QCoreApplication::instance()->installEventFilter(this);
}

OneClickAtATime::~OneClickAtATime() = default;

void OneClickAtATime::run(Click click)
{
    if (m_boxShown)
        return;
    // A click made by the queued input being handled now runs next; any other click waits its turn.
    if (m_clickUnderWay || (!m_waiting.empty() && !m_handlingWaiting)) {
        m_waiting.emplace_back(std::move(click));
        return;
    }
    start(click);
}

OneClickAtATime::BoxShown::BoxShown(OneClickAtATime &clicks) : m_clicks(clicks)
{
    m_clicks.m_boxShown = true;
}

OneClickAtATime::BoxShown::~BoxShown()
{
    m_clicks.m_boxShown = false;
}

// While the box is up, modality decides what reaches the window, as it does for every window.
bool OneClickAtATime::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_clickUnderWay || m_boxShown || !isForTheWindow(watched, *event))
        return false;
    m_waiting.emplace_back(QueuedEvent{watched, std::unique_ptr<QEvent>(event->clone())});
    return true;
}

bool OneClickAtATime::isForTheWindow(QObject *watched, const QEvent &event) const
{
    if (!isUserInput(event))
        return false;
    if (watched->isWindowType())
        return watched == m_window.windowHandle();
    const auto *widget = qobject_cast<const QWidget *>(watched);
    return widget && widget->window() == &m_window;
}

void OneClickAtATime::start(const Click &click)
{
    m_clickUnderWay = true;
    const quint64 number = ++m_clicks;
    click([this, number] { onEnded(number); });
}

void OneClickAtATime::onEnded(quint64 click)
{
    if (click != m_clicks || !m_clickUnderWay)
        return;
    m_clickUnderWay = false;
    handleWaiting();
}

// A queued press may start a click that outlasts it; the rest then waits for that click's end.
void OneClickAtATime::handleWaiting()
{
    if (m_handlingWaiting)
        return;
    m_handlingWaiting = true;
    while (!m_clickUnderWay && !m_waiting.empty()) {
        Waiting next = std::move(m_waiting.front());
        m_waiting.pop_front();
        if (Click *click = std::get_if<Click>(&next)) {
            start(*click);
        } else if (QueuedEvent &queued = std::get<QueuedEvent>(next); queued.receiver) {
            QCoreApplication::sendEvent(queued.receiver, queued.event.get());
        }
    }
    m_handlingWaiting = false;
}
