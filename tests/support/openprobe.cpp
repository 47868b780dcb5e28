// Drives the serial logic as the window does, with no window: clicks the open button once and
// prints whether the port opened, and the message and its reason, if any. Given "close" or
// "destroy", it then sends the restore command and ends with a second click or with the port
// object's destruction. Given "hold", it prints "held" once open and holds the line until its
// standard input closes, as a second copy of the tool would. Given "list", it clicks nothing
// and prints what the list shows of each entry that has a device, a line each: the number, the
// quieter column and the tooltip, its lines joined by " | ". The tests run it as another user,
// and under strace.
#include "fakes.h"
#include "handlers/restorecommand.h"
#include "line/mscomm.h"
#include "line/outputline.h"
#include "openwait.h"

#include <QCoreApplication>

#include <iostream>
#include <memory>
#include <string>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3 && argc != 4)
        return 2;
    const QString ending = argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString();
    auto port = std::make_unique<MSComm>(
        SystemRoots{QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2])});
    if (ending == u"list") {
        const QList<devicedescriptions::Entry> entries = port->portEntries();
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (!entries[i].description.isEmpty())
                std::cout << "Com" << i + 1 << ": " << entries[i].description.toStdString() << " | "
                          << QString(entries[i].tooltip).replace(u'\n', QStringLiteral(" | ")).toStdString()
                          << '\n';
        }
        return 0;
    }
    FakeWindow window;
    window.selected = 0;
    openwait::toggle(window, *port);
    std::cout << (port->portOpen().value_or(false) ? "open" : "closed") << '\n';
    for (qsizetype i = 0; i < window.messages.size(); ++i)
        std::cout << window.messages[i].toStdString() << '\n' << window.details[i].toStdString() << '\n';
    if (ending.isEmpty())
        return 0;
    if (ending == u"hold") {
        std::cout << "held" << std::endl;
        std::string line;
        std::getline(std::cin, line);
        return 0;
    }
    sendRestoreCommand(*port);
    if (ending == u"close")
        openwait::toggle(window, *port);
    port.reset();
    // As the program ends: what is still queued goes out first.
    OutputLine::finishEveryLine();
    return 0;
}
