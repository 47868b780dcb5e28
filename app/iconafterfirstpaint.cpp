#include "iconafterfirstpaint.h"

#include <QEvent>
#include <QIcon>
#include <QTimer>
#include <QWidget>

namespace {

class IconAfterFirstPaint : public QObject {
public:
    explicit IconAfterFirstPaint(QWidget &window) : QObject(&window), m_window(window)
    {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        m_window.removeEventFilter(this);
        // The frame reaches the display when this paint's handling ends, so the icon comes after.
        QTimer::singleShot(0, this, [this] {
            QIcon icon;
            for (int size : {32, 64, 128})
                icon.addFile(QStringLiteral(":/icons/icon-%1.png").arg(size), QSize(size, size));
            m_window.setWindowIcon(icon);
            deleteLater();
        });
        return false;
    }

private:
    QWidget &m_window;
};

} // namespace

void setIconAfterFirstPaint(QWidget &window)
{
    new IconAfterFirstPaint(window);
}
