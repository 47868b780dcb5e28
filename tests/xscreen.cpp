/*
 * Reads single pixels of the root window over an Xlib connection that the object opens and closes
 * itself.
 */
#include "xscreen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

XScreen::XScreen(const QByteArray &display) : m_display(XOpenDisplay(display.constData())) {}

XScreen::~XScreen()
{
    if (m_display)
        XCloseDisplay(static_cast<Display *>(m_display));
}

QColor XScreen::pixel(int x, int y) const
{
    auto *display = static_cast<Display *>(m_display);
    XImage *image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return {};
    const unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    // Taken as 8 bits a channel with red highest: 0x2A82DA gives 42, 130, 218.
    return {int((value >> 16U) & 0xFFU), int((value >> 8U) & 0xFFU), int(value & 0xFFU)};
}
