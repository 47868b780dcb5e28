// Holds a serial device as another program would, until its standard input closes, and prints
// "held" once it does:
//   portholder qt DEVICE     opens it as Qt does: a lock file and the line's exclusive mode
//   portholder open DEVICE   has it open and nothing more
//   portholder open-9600 DEVICE  has it open and sets it to 9600 baud, as a program with a
//                            frame of its own does
//   portholder flock DEVICE  has it open with an exclusive flock on it
//   portholder flock-shared DEVICE  the same with a shared flock, as `flock -s` takes
//   portholder exclusive DEVICE  has it open in the line's exclusive mode, with no lock file
//   portholder modem-frame DEVICE  has it open after setting it to 57600 baud, as ModemManager's
//                            probe leaves a line
//   portholder idle          holds nothing, as an unrelated program would
//   portholder thread-table DEVICE  has it open in a thread with a descriptor table of its own
//   portholder main-gone DEVICE     has it open in a thread, after the main thread has exited
//   portholder ctty DEVICE   has it only as its controlling terminal, with no descriptor on it
//   portholder ctty-number N  the same with pseudo-terminal N of its own /dev/pts, opening
//                            pseudo-terminals there until it has that number
//   portholder race-open DEVICE LOCK  says "held" at once; when LOCK appears, opens DEVICE and
//                            says "opened" or "refused"
//   portholder race-lock DEVICE LOCK  the same, but first writes its own pid into LOCK, as a
//                            program that does not make its lock atomically would
#include <QCoreApplication>
#include <QSerialPort>

#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <libgen.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

int waitForStandardInputToClose()
{
    std::cout << "held\n" << std::flush;
    std::string line;
    std::getline(std::cin, line);
    return 0;
}

enum class Hold { Open, At9600, Flock, SharedFlock, Exclusive, ModemFrame };

bool setSpeed(int descriptor, speed_t speed)
{
    termios line{};
    return ::tcgetattr(descriptor, &line) == 0 && ::cfsetspeed(&line, speed) == 0 &&
           ::tcsetattr(descriptor, TCSANOW, &line) == 0;
}

int holdDescriptor(const char *device, Hold hold)
{
    const int descriptor = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
    const bool held = descriptor >= 0 && (hold != Hold::At9600 || setSpeed(descriptor, B9600)) &&
                      (hold != Hold::Flock || ::flock(descriptor, LOCK_EX | LOCK_NB) == 0) &&
                      (hold != Hold::SharedFlock || ::flock(descriptor, LOCK_SH | LOCK_NB) == 0) &&
                      (hold != Hold::Exclusive || ::ioctl(descriptor, TIOCEXCL) == 0) &&
                      (hold != Hold::ModemFrame || setSpeed(descriptor, B57600));
    if (!held) {
        std::cout << "failed " << std::strerror(errno) << '\n' << std::flush;
        return 1;
    }
    return waitForStandardInputToClose();
}

int openOrFail(const char *device)
{
    const int descriptor = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0)
        std::cout << "failed " << std::strerror(errno) << '\n' << std::flush;
    return descriptor;
}

int holdInAThreadWithItsOwnTable(const char *device)
{
    int status = 1;
    std::thread([&] {
        if (::unshare(CLONE_FILES) == 0 && openOrFail(device) >= 0)
            status = waitForStandardInputToClose();
    }).join();
    return status;
}

// The thread holds the line and the process; the main thread leaves the process's own
// descriptor table empty behind it.
int holdAfterTheMainThreadHasGone(const char *device)
{
    if (openOrFail(device) < 0)
        return 1;
    std::thread([] { ::_exit(waitForStandardInputToClose()); }).detach();
    ::pthread_exit(nullptr);
}

int holdAsControllingTerminal(const char *device)
{
    if (::setsid() < 0)
        return 1;
    const int descriptor = ::open(device, O_RDWR | O_NONBLOCK);
    if (descriptor < 0 || ::ioctl(descriptor, TIOCSCTTY, 0) != 0) {
        std::cout << "failed " << std::strerror(errno) << '\n' << std::flush;
        return 1;
    }
    ::close(descriptor);
    return waitForStandardInputToClose();
}

int holdTerminalNumbered(int number)
{
    int got = -1;
    constexpr std::size_t kMostTerminals = 2000;
    std::vector<int> masters;
    while (got != number && masters.size() < kMostTerminals) {
        const int master = ::open("/dev/ptmx", O_RDWR | O_NOCTTY);
        int unlock = 0;
        if (master < 0 || ::ioctl(master, TIOCSPTLCK, &unlock) != 0 || ::ioctl(master, TIOCGPTN, &got) != 0) {
            std::cout << "failed " << std::strerror(errno) << '\n' << std::flush;
            return 1;
        }
        masters.push_back(master);
    }
    return holdAsControllingTerminal(("/dev/pts/" + std::to_string(number)).c_str());
}

// Waits for the lock file's name to appear in its directory, then acts at once.
int raceTheLock(const char *device, const char *lock, bool writeLockFirst)
{
    std::string directory = lock;
    directory = ::dirname(directory.data());
    const std::string name = std::string(lock).substr(directory.size() + 1);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, directory.c_str(), IN_CREATE) < 0)
        return 1;
    std::cout << "held\n" << std::flush;
    alignas(inotify_event) char buffer[4096];
    for (bool seen = false; !seen;) {
        const ssize_t length = ::read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; at < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            seen = seen || (event->len > 0 && name == event->name);
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    if (writeLockFirst) {
        const int file = ::open(lock, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string pid = std::to_string(::getpid());
        const std::string content = std::string(10 - pid.size(), ' ') + pid + "\n";
        if (file < 0 || ::write(file, content.data(), content.size()) != ssize_t(content.size())) {
            std::cout << "failed " << std::strerror(errno) << '\n' << std::flush;
            return 1;
        }
        ::close(file);
    }
    const int descriptor = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
    std::cout << (descriptor >= 0 ? "opened" : "refused") << '\n' << std::flush;
    std::string line;
    std::getline(std::cin, line);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "idle" && argc == 2)
        return waitForStandardInputToClose();
    if (argc == 4 && (mode == "race-open" || mode == "race-lock"))
        return raceTheLock(argv[2], argv[3], mode == "race-lock");
    if (argc != 3)
        return 2;
    if (mode == "thread-table")
        return holdInAThreadWithItsOwnTable(argv[2]);
    if (mode == "main-gone")
        return holdAfterTheMainThreadHasGone(argv[2]);
    if (mode == "ctty")
        return holdAsControllingTerminal(argv[2]);
    if (mode == "ctty-number")
        return holdTerminalNumbered(std::stoi(argv[2]));
    if (mode == "open")
        return holdDescriptor(argv[2], Hold::Open);
    if (mode == "open-9600")
        return holdDescriptor(argv[2], Hold::At9600);
    if (mode == "flock")
        return holdDescriptor(argv[2], Hold::Flock);
    if (mode == "flock-shared")
        return holdDescriptor(argv[2], Hold::SharedFlock);
    if (mode == "exclusive")
        return holdDescriptor(argv[2], Hold::Exclusive);
    if (mode == "modem-frame")
        return holdDescriptor(argv[2], Hold::ModemFrame);
    if (mode != "qt")
        return 2;
    QSerialPort port(QString::fromLocal8Bit(argv[2]));
    if (!port.open(QIODevice::WriteOnly)) {
        std::cout << "failed " << port.errorString().toStdString() << '\n' << std::flush;
        return 1;
    }
    return waitForStandardInputToClose();
}
