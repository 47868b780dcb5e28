/*
 * An event filter catches the window's first paint, and a zero-length timer then sets the icon
 * from the event loop.
 */
#include "app/iconafterfirstpaint.h"

#include <QEvent>
#include <QIcon>
#include <QWidget>

IconAfterFirstPaint::IconAfterFirstPaint(QWidget &window) : QObject(&window), m_window(window)
{
    m_afterPaint.setSingleShot(true);
    connect(&m_afterPaint, &QTimer::timeout, this, &IconAfterFirstPaint::setIcon);
    window.installEventFilter(this);
}

bool IconAfterFirstPaint::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::Paint) {
        // One paint is enough; left installed, the filter would load the icon again after later
        // repaints.
        m_window.removeEventFilter(this);
        // The frame reaches the display when this paint's handling ends, so the icon comes after.
        m_afterPaint.start(0);
    }
    // False lets the window still handle the event.
    return false;
}

void IconAfterFirstPaint::setIcon()
{
    QIcon icon;
    for (int size : {32, 64, 128})
        icon.addFile(QStringLiteral(":/icons/icon-%1.png").arg(size), QSize(size, size));
    m_window.setWindowIcon(icon);
}
