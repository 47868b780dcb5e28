#pragma once

#include <QObject>
#include <QTimer>

class QWidget;

// Gives the window the tool's icon once its first frame is painted: the icon's decode then never
// stands between the start and what the user sees. A child of the window, it goes with it.
class IconAfterFirstPaint : public QObject {
public:
    explicit IconAfterFirstPaint(QWidget &window);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setIcon();

    QWidget &m_window;
    QTimer m_afterPaint;
};
