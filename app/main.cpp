#include "app/iconafterfirstpaint.h"
#include "app/platformchoice.h"
#include "app/quitonsignal.h"
#include "line/outputline.h"
#include "window/formmain.h"
#include "window/translations.h"

#include <QApplication>

namespace {

// Before the application exists, when the platform is picked.
void choosePlatform()
{
    QHash<QByteArray, QByteArray> environment;
    for (const char *name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "DISPLAY"})
        environment.insert(name, qgetenv(name));
    if (const std::optional<QByteArray> platform = chosenPlatform(environment))
        qputenv("QT_QPA_PLATFORM", *platform);
}

} // namespace

int main(int argc, char *argv[])
{
    choosePlatform();
    QApplication app(argc, argv);
    const Translations translations;
    // Lets the desktop match the window to its menu entry, and so to its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kestrowrestore.KestrowRestore"));
    quitOnTerminationSignals();
    int status = 0;
    {
        FormMain window;
        window.show();
        const IconAfterFirstPaint icon(window);
        status = QApplication::exec();
    }
    // The window is gone at once; the process stays while a line still sends, within its bound.
    QApplication::processEvents();
    OutputLine::finishEveryLine();
    return status;
}
