#include "app/iconafterfirstpaint.h"
#include "app/platformchoice.h"
#include "app/quitonsignal.h"
#include "line/openlines.h"
#include "window/formmain.h"
#include "window/translations.h"

#include <QApplication>
#include <QPointer>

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
    // The window is destroyed as soon as it is closed; the program ends once every line has sent
    // its pending output, within its time limit.
    QApplication::setQuitOnLastWindowClosed(false);
    const QPointer<FormMain> window = new FormMain;
    window->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(window, &QObject::destroyed, [] { openlines::whenNoneSends(QCoreApplication::quit); });
    window->show();
    new IconAfterFirstPaint(*window);
    const int status = QApplication::exec();
    // A signal ends the loop while the window still exists: it and the lines are finished here.
    delete window.data();
    openlines::finishEveryLine();
    return status;
}
