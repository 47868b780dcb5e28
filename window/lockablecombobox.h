#pragma once

#include <QColor>
#include <QComboBox>

// A drop-down selector that can be locked: it stays enabled and keeps its colour, but while
// locked no mouse, wheel, key or popup changes its entry. It paints its background itself, so
// that the colour shows as it is in every style.
class LockableComboBox final : public QComboBox {
    Q_OBJECT

public:
    using QComboBox::QComboBox;

    void setLocked(bool locked) { m_locked = locked; }
    bool isLocked() const { return m_locked; }
    void setBackground(const QColor &colour);

    void showPopup() override;

signals:
    void popupAboutToShow();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool m_locked = false;
    QColor m_background;
};
