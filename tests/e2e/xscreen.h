#pragma once

#include <QByteArray>
#include <QColor>
#include <QPoint>

// Reads an X display as a user sees it: pixels, and whether a window shows and is drawn. Kept
// apart from the tests, whose names clash with Xlib's macros. A window that is gone reads as not
// shown.
class XScreen {
public:
    explicit XScreen(const QByteArray &display);
    ~XScreen();
    XScreen(const XScreen &) = delete;
    XScreen &operator=(const XScreen &) = delete;

    bool isOpen() const { return m_display != nullptr; }
    QColor pixel(int x, int y) const;

    bool isViewable(unsigned long window) const;
    // Whether the window's contents are drawn: more than the one colour of its background.
    bool isPainted(unsigned long window) const;
    // Where the window's top left corner is on the screen.
    QPoint origin(unsigned long window) const;

private:
    void *m_display = nullptr;
};
