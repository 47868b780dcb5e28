/*
 * Answers questions about an X display by asking the server afresh on each call, so nothing but
 * the connection is kept between calls. The constructor opens it and swaps in an error handler
 * that lets a request for a vanished window fail quietly; the methods that fetch an image or a
 * window's attributes then see a null image or a zero status.
 */
#include "xscreen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// A window may go while it is asked about; the question then has no answer, not a crash.
int ignoreError(Display * /*display*/, XErrorEvent * /*error*/)
{
    // Xlib ignores this value; without the handler its default one would end the process.
    return 0;
}

QColor colourOf(unsigned long value)
{
    // Expects red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0xFF8000 gives 255, 128,
    // 0.
    return {int((value >> 16U) & 0xFFU), int((value >> 8U) & 0xFFU), int(value & 0xFFU)};
}

} // namespace

XScreen::XScreen(const QByteArray &display) : m_display(XOpenDisplay(display.constData()))
{
    // Xlib keeps one handler for the whole process, not one for each connection.
    XSetErrorHandler(ignoreError);
}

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
    return colourOf(value);
}

bool XScreen::isViewable(unsigned long window) const
{
    XWindowAttributes attributes{};
    return XGetWindowAttributes(static_cast<Display *>(m_display), window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

bool XScreen::isPainted(unsigned long window) const
{
    auto *display = static_cast<Display *>(m_display);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return false;
    XImage *image = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                              AllPlanes, ZPixmap);
    if (!image)
        return false;
    const unsigned long first = XGetPixel(image, 0, 0);
    bool painted = false;
    // Stops at the first pixel that differs from the top left one, so a single odd pixel is
    // enough.
    for (int y = 0; y < attributes.height && !painted; ++y) {
        for (int x = 0; x < attributes.width && !painted; ++x)
            painted = XGetPixel(image, x, y) != first;
    }
    XDestroyImage(image);
    return painted;
}

QPoint XScreen::origin(unsigned long window) const
{
    auto *display = static_cast<Display *>(m_display);
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y};
}
