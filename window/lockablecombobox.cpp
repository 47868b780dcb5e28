#include "window/lockablecombobox.h"

#include <algorithm>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPolygonF>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QWheelEvent>

void LockableComboBox::setBackground(const QColor &colour)
{
    m_background = colour;
    update();
}

// Styles shade a combo box's colour or ignore it, and style sheets cost memory at every change,
// so the selector draws its own flat background and frame and lets the style draw the rest.
// Text and arrow are black, so a dark desktop palette cannot put light text on a light colour.
void LockableComboBox::paintEvent(QPaintEvent * /*event*/)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::Text, QPalette::WindowText})
        option.palette.setColor(role, Qt::black);

    painter.fillRect(rect(), m_background);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));

    // The arrow is drawn here too: styles cache it per palette, and this palette is new each time.
    const QRectF arrow =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
    const QPointF centre = arrow.center();
    const qreal half = std::min<qreal>(4.0, arrow.width() / 3.0);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawPolygon(QPolygonF({centre + QPointF(-half, -half / 2), centre + QPointF(half, -half / 2),
                                   centre + QPointF(0, half / 2)}));
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(2, 2, -2, -2);
        focus.backgroundColor = m_background;
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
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
