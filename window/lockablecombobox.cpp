#include "lockablecombobox.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

// Styles shade or ignore a combo box's palette; a style sheet with a border of its own is drawn
// flat in every style. The text stays black so that a dark desktop palette cannot put light
// text on the light background.
void LockableComboBox::setBackground(const QColor &colour)
{
    m_background = colour;
    setStyleSheet(QStringLiteral("QComboBox { background-color: %1; color: black; border: 1px solid #808080;"
                                 " border-radius: 2px; padding: 0px 4px; }")
                      .arg(colour.name()));
}

void LockableComboBox::showPopup()
{
    if (m_locked)
        return;
    emit popupAboutToShow();
    QComboBox::showPopup();
}

void LockableComboBox::keyPressEvent(QKeyEvent *event)
{
    if (m_locked) {
        event->ignore();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void LockableComboBox::wheelEvent(QWheelEvent *event)
{
    if (m_locked) {
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}

void LockableComboBox::mousePressEvent(QMouseEvent *event)
{
    if (m_locked) {
        // Still take the focus, as a click on any enabled control does.
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    QComboBox::mousePressEvent(event);
}
