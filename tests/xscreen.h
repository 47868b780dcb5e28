#pragma once

#include <QByteArray>
#include <QColor>

// Reads pixels off an X display. Kept apart from the tests, whose names clash with Xlib's macros.
class XScreen {
public:
    explicit XScreen(const QByteArray &display);
    ~XScreen();
    XScreen(const XScreen &) = delete;
    XScreen &operator=(const XScreen &) = delete;

    bool isOpen() const { return m_display != nullptr; }
    QColor pixel(int x, int y) const;

private:
    void *m_display = nullptr;
};
