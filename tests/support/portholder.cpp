// Holds a serial device as another program would, until its standard input closes, and prints
// "held" once it does:
//   portholder qt DEVICE     opens it as Qt does: a lock file and the line's exclusive mode
//   portholder open DEVICE   has it open and nothing more
//   portholder flock DEVICE  has it open with an exclusive flock on it
//   portholder exclusive DEVICE  has it open in the line's exclusive mode, with no lock file
//   portholder idle          holds nothing, as an unrelated program would
#include <QCoreApplication>
#include <QSerialPort>

#include <cstring>
#include <iostream>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>

namespace {

int waitForStandardInputToClose()
{
    std::cout << "held" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    return 0;
}

enum class Hold { Open, Flock, Exclusive };

int holdDescriptor(const char *device, Hold hold)
{
    const int descriptor = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
    const bool held = descriptor >= 0 &&
                      (hold != Hold::Flock || ::flock(descriptor, LOCK_EX | LOCK_NB) == 0) &&
                      (hold != Hold::Exclusive || ::ioctl(descriptor, TIOCEXCL) == 0);
    if (!held) {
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
    if (mode == "open")
        return holdDescriptor(argv[2], Hold::Open);
    if (mode == "flock")
        return holdDescriptor(argv[2], Hold::Flock);
    if (mode == "exclusive")
        return holdDescriptor(argv[2], Hold::Exclusive);
    if (mode != "qt")
        return 2;
    QSerialPort port(QString::fromLocal8Bit(argv[2]));
    if (!port.open(QIODevice::WriteOnly)) {
        std::cout << "failed " << port.errorString().toStdString() << std::endl;
        return 1;
    }
    return waitForStandardInputToClose();
}
