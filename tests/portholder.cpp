// Holds a serial device as another program would, until its standard input closes, and prints
// "held" once it does:
//   portholder qt DEVICE     opens it as Qt does: a lock file and the line's exclusive mode
//   portholder open DEVICE   has it open and nothing more
//   portholder flock DEVICE  has it open with an exclusive flock on it
//   portholder idle          holds nothing, as an unrelated program would
#include <QCoreApplication>
#include <QSerialPort>

#include <cstring>
#include <iostream>
#include <string>

#include <fcntl.h>
#include <sys/file.h>

namespace {

int waitForStandardInputToClose()
{
    std::cout << "held" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    return 0;
}

int holdDescriptor(const char *device, bool withFlock)
{
    const int descriptor = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0 || (withFlock && ::flock(descriptor, LOCK_EX | LOCK_NB) != 0)) {
        std::cout << "failed " << std::strerror(errno) << std::endl;
        return 1;
    }
    return waitForStandardInputToClose();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "idle" && argc == 2)
        return waitForStandardInputToClose();
    if (argc != 3)
        return 2;
    if (mode == "open" || mode == "flock")
        return holdDescriptor(argv[2], mode == "flock");
    if (mode != "qt")
        return 2;
    QSerialPort port(QString::fromLocal8Bit(argv[2]));
    if (!port.open(QIODevice::WriteOnly)) {
        std::cout << "failed " << port.errorString().toStdString() << std::endl;
        return 1;
    }
    return waitForStandardInputToClose();
}
