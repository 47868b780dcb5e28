/*
 * Draws a list entry in two passes: the base delegate paints the entry itself, then the
 * description from kDescriptionRole goes over it as a second column. Painting and the size hint
 * both take the column's start from descriptionOffset, so the width asked for fits the text drawn.
 * An entry with no description keeps the base look and size.
 */
#include "window/portentrydelegate.h"

#include <QApplication>
#include <QPainter>

int PortEntryDelegate::descriptionOffset(const QFontMetrics &metrics)
{
    // Room for the widest entry text, "Com20", and a gap.
    return metrics.horizontalAdvance(QStringLiteral("Com20")) + 3 * metrics.averageCharWidth();
}

QColor PortEntryDelegate::quieterColour(const QColor &text, const QColor &base)
{
    // Integer mix per channel: black text (0) on a white base (255) gives 255 / 4 = 63, a dark
    // grey.
    const auto mix = [](int a, int b) { return (3 * a + b) / 4; };
    return {mix(text.red(), base.red()), mix(text.green(), base.green()), mix(text.blue(), base.blue())};
}

void PortEntryDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    const QString description = index.data(kDescriptionRole).toString();
    if (description.isEmpty())
        return;
    // A highlighted entry keeps the theme's own selection colours, which leave no room to dim.
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const QColor pen =
        selected ? option.palette.color(QPalette::HighlightedText)
                 : quieterColour(option.palette.color(QPalette::Text), option.palette.color(QPalette::Base));
    QRect area = option.rect;
    area.setLeft(option.rect.left() + descriptionOffset(option.fontMetrics));
    // The view goes on using this painter for other entries, so the pen must not leak out.
    painter->save();
    painter->setPen(pen);
    painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter, description);
    painter->restore();
}

QSize PortEntryDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QString description = index.data(kDescriptionRole).toString();
    if (!description.isEmpty()) {
        const int width = descriptionOffset(option.fontMetrics) +
                          option.fontMetrics.horizontalAdvance(description) +
                          option.fontMetrics.averageCharWidth();
        // Only widens: a long entry text keeps its own width, and the height stays the base
        // delegate's.
        size.setWidth(std::max(size.width(), width));
    }
    return size;
}
