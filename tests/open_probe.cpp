// Clicks the open button once, as far as the serial logic sees it, and prints the message and
// its reason, if any. The tests run it as another user.
#include "fakes.h"
#include "mscomm.h"
#include "porttoggle.h"

#include <QCoreApplication>

#include <iostream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    MSComm port(PortResolver(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2])));
    FakeWindow window;
    window.selected = 0;
    togglePort(window, port);
    std::cout << (port.portOpen().value_or(false) ? "open" : "closed") << '\n';
    for (qsizetype i = 0; i < window.messages.size(); ++i)
        std::cout << window.messages[i].toStdString() << '\n' << window.details[i].toStdString() << '\n';
    return 0;
}
