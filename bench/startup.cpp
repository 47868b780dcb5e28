// Times programs from exec to the first painted frame of their top-level window on an X display,
// and reads their resident memory and loaded libraries at that moment. Runs the given programs in
// turn, N times each, and prints medians and the ratio of each to the last (the floor).
//
// The first expose is when the window could be painted; the user sees the window once the client
// has drawn into it. DAMAGE reports each drawing, and the frame counts once its pixels are no
// longer all one colour, so that the server's own background fill does not count.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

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
    double exposeMilliseconds = 0;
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

// Windows come and go during start-up (Qt's unmapped helpers among them); a request on one that
// has gone, or that cannot be drawn into, is no reason to stop.
int ignoreError(Display *, XErrorEvent *)
{
    return 0;
}

bool isPainted(Display *display, Window window)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    XImage *image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image)
        return false;
    const unsigned long first = XGetPixel(image, 0, 0);
    bool uniform = true;
    for (int y = 0; uniform && y < image->height; ++y) {
        for (int x = 0; uniform && x < image->width; ++x)
            uniform = XGetPixel(image, x, y) == first;
    }
    XDestroyImage(image);
    return !uniform;
}

class PaintWatch {
public:
    explicit PaintWatch(Display *display) : m_display(display)
    {
        int error = 0;
        m_available = XDamageQueryExtension(display, &m_damageEvent, &error);
    }

    bool available() const { return m_available; }

    // Waits for the first expose and the first painted frame of a new top-level window.
    bool run(const char *program, Sample &sample)
    {
        const Window root = DefaultRootWindow(m_display);
        XSelectInput(m_display, root, SubstructureNotifyMask);
        XSync(m_display, True);
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            execl(program, program, static_cast<char *>(nullptr));
            _exit(127);
        }
        std::vector<Damage> damages;
        bool painted = false;
        const auto deadline = start + std::chrono::seconds(20);
        while (!painted && std::chrono::steady_clock::now() < deadline) {
            while (!painted && XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == CreateNotify) {
                    XSelectInput(m_display, event.xcreatewindow.window, ExposureMask);
                    damages.push_back(
                        XDamageCreate(m_display, event.xcreatewindow.window, XDamageReportNonEmpty));
                } else if (event.type == Expose && sample.exposeMilliseconds == 0) {
                    sample.exposeMilliseconds = millisecondsSince(start);
                } else if (event.type == m_damageEvent + XDamageNotify) {
                    const auto &damaged = reinterpret_cast<const XDamageNotifyEvent &>(event);
                    XDamageSubtract(m_display, damaged.damage, None, None);
                    painted = isPainted(m_display, damaged.drawable);
                }
            }
            if (!painted)
                usleep(100);
        }
        sample.milliseconds = millisecondsSince(start);
        sample.residentKiB = residentKiB(pid);
        sample.libraries = sharedLibraries(pid);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        for (const Damage damage : damages)
            XDamageDestroy(m_display, damage);
        XSelectInput(m_display, root, NoEventMask);
        XSync(m_display, True);
        return painted;
    }

private:
    static double millisecondsSince(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

    Display *m_display;
    int m_damageEvent = 0;
    bool m_available = false;
};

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
    XSetErrorHandler(ignoreError);
    PaintWatch watch(display);
    if (!watch.available()) {
        std::fprintf(stderr, "the X display has no DAMAGE extension\n");
        return 1;
    }
    const int programs = argc - 2;
    std::vector<std::vector<Sample>> samples(programs);
    for (int run = 0; run < runs; ++run) {
        for (int p = 0; p < programs; ++p) {
            Sample sample;
            if (!watch.run(argv[2 + p], sample)) {
                std::fprintf(stderr, "%s painted no window\n", argv[2 + p]);
                return 1;
            }
            samples[p].push_back(sample);
        }
    }
    std::vector<double> ms(programs), kib(programs);
    for (int p = 0; p < programs; ++p) {
        std::vector<double> exposes, times;
        std::vector<long> memory;
        std::vector<int> libraries;
        for (const Sample &s : samples[p]) {
            exposes.push_back(s.exposeMilliseconds);
            times.push_back(s.milliseconds);
            memory.push_back(s.residentKiB);
            libraries.push_back(s.libraries);
        }
        ms[p] = median(times);
        kib[p] = double(median(memory));
        struct stat info{};
        stat(argv[2 + p], &info);
        std::printf("%-40s first expose %6.1f ms  first paint %6.1f ms  resident %6.0f KiB  libraries %3d  "
                    "binary %6lld KiB\n",
                    argv[2 + p], median(exposes), ms[p], kib[p], median(libraries),
                    static_cast<long long>(info.st_size / 1024));
    }
    for (int p = 0; p + 1 < programs; ++p)
        std::printf(
            "%s against the floor, at the first paint: time %.2fx  memory %.2fx (median of %d runs)\n",
            argv[2 + p], ms[p] / ms[programs - 1], kib[p] / kib[programs - 1], runs);
    XCloseDisplay(display);
    return 0;
}
