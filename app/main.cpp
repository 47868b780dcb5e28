#include "formmain.h"
#include "quitonsignal.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    quitOnTerminationSignals();
    FormMain window;
    window.show();
    return app.exec();
}
