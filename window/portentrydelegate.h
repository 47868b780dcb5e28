#pragma once

#include <QStyledItemDelegate>

// Draws an entry of the popped-up port list as "ComN" and, in a second, quieter column, the
// device behind that number. The entry's own text stays "ComN".
class PortEntryDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kDescriptionRole = Qt::UserRole + 1;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where the second column begins, in the entry's own coordinates.
    static int descriptionOffset(const QFontMetrics &metrics);
    // Dimmer than the text, yet clear of the background: three parts text to one part base.
    static QColor quieterColour(const QColor &text, const QColor &base);
};
