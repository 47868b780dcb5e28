#pragma once

#include <QObject>
#include <QTimer>

class QWidget;

// Gives the window the tool's icon once its first frame is painted, so that decoding the icon
// never delays the first frame. A child of the window, it is destroyed with it.
class IconAfterFirstPaint : public QObject {
public:
    explicit IconAfterFirstPaint(QWidget &window);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setIcon();

    QWidget &m_window;
    QTimer m_afterPaint;
};
