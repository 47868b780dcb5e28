// Makes COUNT processes with FILES_EACH files open each, as on a busy desktop, prints
// "made N error E" once each has its files open (E the errno of the first fork or open that
// failed, or 0), and ends them all when its input closes. A small program of its own, so that
// its thousands of forks copy little, and so that what its children have mapped is its own.
//   busyfarm COUNT FILES_EACH
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

[[noreturn]] void beBusy(pid_t farm, int ready, int filesEach)
{
    // Gone with the farm, even when the farm is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != farm)
        ::_exit(0);
    ::close(STDIN_FILENO);
    ::close(STDOUT_FILENO);
    unsigned char status = 0;
    for (int file = 0; file < filesEach && status == 0; ++file) {
        if (::open("/dev/null", O_RDONLY) < 0)
            status = static_cast<unsigned char>(errno);
    }
    (void)!::write(ready, &status, 1);
    ::close(ready);
    for (;;)
        ::pause();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3)
        return 2;
    const int count = std::atoi(argv[1]);
    const int filesEach = std::atoi(argv[2]);
    // Gone with whoever started it, and with it every process it made.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return 1;
    const pid_t farm = ::getpid();
    std::vector<pid_t> children;
    int error = 0;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            beBusy(farm, ready[1], filesEach);
        }
        if (pid < 0) {
            error = errno;
            break;
        }
        children.push_back(pid);
    }
    ::close(ready[1]);
    int made = 0;
    unsigned char status = 0;
    for (std::size_t heard = 0; heard < children.size() && ::read(ready[0], &status, 1) == 1; ++heard) {
        if (status == 0)
            ++made;
        else if (error == 0)
            error = status;
    }
    ::close(ready[0]);
    std::printf("made %d error %d\n", made, error);
    std::fflush(stdout);
    char ignored[64];
    while (::read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
    }
    for (const pid_t pid : children)
        ::kill(pid, SIGKILL);
    for (const pid_t pid : children)
        ::waitpid(pid, nullptr, 0);
    return 0;
}
