// Times programs from exec to the first expose of their top-level window on an X display, and
// reads their resident memory and loaded libraries at that moment. Runs the given programs in
// turn, N times each, and prints medians and the ratio of each to the last (the floor).
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Sample {
    double milliseconds = 0;
    long residentKiB = 0;
    int libraries = 0;
};

long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

int sharedLibraries(pid_t pid)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> libraries;
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.find('/');
        if (slash != std::string::npos && line.find(".so", slash) != std::string::npos)
            libraries.insert(line.substr(slash));
    }
    return int(libraries.size());
}

bool runOnce(Display *display, const char *program, Sample &sample)
{
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl(program, program, static_cast<char *>(nullptr));
        _exit(127);
    }
    bool exposed = false;
    const auto deadline = start + std::chrono::seconds(20);
    while (!exposed && std::chrono::steady_clock::now() < deadline) {
        while (!exposed && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == CreateNotify)
                XSelectInput(display, event.xcreatewindow.window, ExposureMask);
            else if (event.type == Expose)
                exposed = true;
        }
        if (!exposed)
            usleep(100);
    }
    sample.milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    sample.residentKiB = residentKiB(pid);
    sample.libraries = sharedLibraries(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    XSelectInput(display, root, NoEventMask);
    return exposed;
}

template <typename T>
T median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s RUNS PROGRAM... FLOOR\n", argv[0]);
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const int programs = argc - 2;
    std::vector<std::vector<Sample>> samples(programs);
    for (int run = 0; run < runs; ++run) {
        for (int p = 0; p < programs; ++p) {
            Sample sample;
            if (!runOnce(display, argv[2 + p], sample)) {
                std::fprintf(stderr, "%s showed no window\n", argv[2 + p]);
                return 1;
            }
            samples[p].push_back(sample);
        }
    }
    std::vector<double> ms(programs), kib(programs);
    for (int p = 0; p < programs; ++p) {
        std::vector<double> times;
        std::vector<long> memory;
        std::vector<int> libraries;
        for (const Sample &s : samples[p]) {
            times.push_back(s.milliseconds);
            memory.push_back(s.residentKiB);
            libraries.push_back(s.libraries);
        }
        ms[p] = median(times);
        kib[p] = double(median(memory));
        struct stat info {};
        stat(argv[2 + p], &info);
        std::printf(
            "%-40s start-up to first expose %7.1f ms  resident %7.0f KiB  libraries %3d  binary %7lld KiB\n",
            argv[2 + p], ms[p], kib[p], median(libraries), static_cast<long long>(info.st_size / 1024));
    }
    for (int p = 0; p + 1 < programs; ++p)
        std::printf("%s against the floor: time %.2fx  memory %.2fx (median of %d runs)\n", argv[2 + p],
                    ms[p] / ms[programs - 1], kib[p] / kib[programs - 1], runs);
    XCloseDisplay(display);
    return 0;
}
