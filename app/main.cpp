#include "formmain.h"
#include "linedrains.h"
#include "platformchoice.h"
#include "quitonsignal.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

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
    // Lets the desktop match the window to its menu entry, and so to its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kestrowrestore.KestrowRestore"));
    quitOnTerminationSignals();
    int status = 0;
    {
        FormMain window;
        window.show();
        // The icon is not needed for the first paint; decoding it waits for the event loop.
        QTimer iconTimer;
        iconTimer.setSingleShot(true);
        QObject::connect(&iconTimer, &QTimer::timeout, &window, [&window] {
            QIcon icon;
            for (int size : {32, 64, 128})
                icon.addFile(QStringLiteral(":/icons/icon-%1.png").arg(size), QSize(size, size));
            window.setWindowIcon(icon);
        });
        iconTimer.start(0);
        status = QApplication::exec();
    }
    // The window is gone at once; the process stays while a line still sends, within its bound.
    QApplication::processEvents();
    linedrains::finishAll();
    return status;
}
