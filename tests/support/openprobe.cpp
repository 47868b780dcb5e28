// Drives the serial logic as the window does, with no window: clicks the open button once and
// prints whether the port opened, and the message and its reason, if any. Given "close" or
// "destroy", it then sends the restore command and ends with a second click or with the port
// object's destruction. Given "hold", it prints "held" once open and holds the line until its
// standard input closes, as a second copy of the tool would. Given "list", it clicks nothing
// and prints what the list shows of each entry that has a device, a line each: the number, the
// quieter column and the tooltip, its lines joined by " | ". The tests run it as another user,
// and under strace. Given "--spare-descriptors=N" last, it first uses up every descriptor it may
// have but N, as a process near its RLIMIT_NOFILE is.
#include "fakes.h"
#include "handlers/restorecommand.h"
#include "line/mscomm.h"
#include "line/openlines.h"
#include "openwait.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// A limit far above what the probe uses, so that filling up to it is quick.
constexpr rlim_t kDescriptorLimit = 256;

// Fills the table up to the soft limit with copies of standard input, then frees the last
// `spare`: descriptors are handed out lowest first, so exactly those are left.
bool leaveSpareDescriptors(int spare)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    limit.rlim_cur = std::min(limit.rlim_cur, kDescriptorLimit);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    std::vector<int> fillers;
    for (int copy = ::dup(0); copy >= 0; copy = ::dup(0))
        fillers.push_back(copy);
    if (errno != EMFILE || fillers.size() < std::size_t(spare))
        return false;
    for (int i = 0; i < spare; ++i) {
        ::close(fillers.back());
        fillers.pop_back();
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Each line goes out as written: where /proc is missing, the leak check of a sanitizer build
    // ends the program at exit before the runtime flushes what is buffered.
    std::cout << std::unitbuf;
    const std::string spareOption = "--spare-descriptors=";
    const int spare = argc > 3 && std::string(argv[argc - 1]).starts_with(spareOption)
                          ? std::stoi(argv[--argc] + spareOption.size())
                          : -1;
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
    if (spare >= 0 && !leaveSpareDescriptors(spare))
        return 3;
    openwait::toggle(window, *port);
    std::cout << (port->portOpen().value_or(false) ? "open" : "closed") << '\n';
    for (qsizetype i = 0; i < window.messages.size(); ++i)
        std::cout << window.messages[i].toStdString() << '\n' << window.details[i].toStdString() << '\n';
    if (ending.isEmpty())
        return 0;
    if (ending == u"hold") {
        std::cout << "held\n";
        std::string line;
        std::getline(std::cin, line);
        return 0;
    }
    sendRestoreCommand(*port);
    if (ending == u"close")
        openwait::toggle(window, *port);
    port.reset();
    // As the program ends: what is still queued goes out first.
    openlines::finishEveryLine();
    return 0;
}
