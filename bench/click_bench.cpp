// From a click to its effect on a pseudo-terminal: the restore command's 13th byte readable on
// the master, and the port open with its line parameters applied.
#include "line/mscomm.h"
#include "linefiller.h"
#include "privatelock.h"
#include "ptyline.h"
#include "window/formmain.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void reportPercentiles(benchmark::State &state, std::vector<double> micros, const std::string &prefix = {})
{
    std::sort(micros.begin(), micros.end());
    state.counters[prefix + "p50_us"] = micros[micros.size() / 2];
    state.counters[prefix + "p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

double microsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// The short run that keeps this bench from rotting asks for fewer iterations.
int iterations(const char *variable = "KESTROW_BENCH_ITERATIONS", int otherwise = 1000)
{
    const int fromEnvironment = qEnvironmentVariableIntValue(variable);
    return fromEnvironment > 0 ? fromEnvironment : otherwise;
}

// Each open beside thousands of processes reads through all of them, for tenths of a second.
int loadedOpenIterations()
{
    constexpr int kIterations = 40;
    return iterations("KESTROW_BENCH_OPEN_ITERATIONS", kIterations);
}

// Runs the event loop until the condition holds, waking as soon as an event comes; false when
// it still does not hold after ten seconds.
template <typename Condition>
bool runUntil(Condition condition)
{
    QTimer wake;
    wake.start(50);
    const QDeadlineTimer deadline(10000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

struct Bench {
    PtyLine line;
    FormMain window{SystemRoots{line.deviceDir(), line.sysfsDir()}};
    QPushButton *openCom = window.findChild<QPushButton *>(QStringLiteral("Cmd_openCom"));
    QPushButton *restore = window.findChild<QPushButton *>(QStringLiteral("Cmd_restore"));
    MSComm *port = window.findChild<MSComm *>(QStringLiteral("MSComm"));
};

void restoreClickToWire(benchmark::State &state)
{
    Bench bench;
    QTest::mouseClick(bench.openCom, Qt::LeftButton);
    std::vector<double> micros;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): it only counts the runs
        const auto start = std::chrono::steady_clock::now();
        QTest::mouseClick(bench.restore, Qt::LeftButton);
        const QByteArray got = bench.line.read(13);
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        if (got.size() != 13)
            state.SkipWithError("the command did not arrive");
    }
    reportPercentiles(state, micros);
}

// One round of the soak test: open, restore and close, until the command is read on the line.
void openRestoreCloseRound(benchmark::State &state)
{
    Bench bench;
    std::vector<double> micros;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): it only counts the runs
        const auto start = std::chrono::steady_clock::now();
        QTest::mouseClick(bench.openCom, Qt::LeftButton);
        QTest::mouseClick(bench.restore, Qt::LeftButton);
        QTest::mouseClick(bench.openCom, Qt::LeftButton);
        const QByteArray got = bench.line.read(13);
        micros.push_back(microsSince(start));
        if (got.size() != 13) {
            state.SkipWithError("the command did not arrive");
            break;
        }
    }
    reportPercentiles(state, micros);
}

// Each click on a line that takes nothing: it returns, with the command queued.
void restoreClickOnAFullLine(benchmark::State &state)
{
    Bench bench;
    const LineFiller filler(bench.line.slaveName());
    QTest::mouseClick(bench.openCom, Qt::LeftButton);
    if (filler.fill().isEmpty())
        state.SkipWithError("the line could not be filled");
    // The pty takes a few hundred bytes more after the filler gave up.
    constexpr int kMostClicks = 2000;
    for (int click = 0; click < kMostClicks && bench.port->bytesToWrite() == 0; ++click)
        QTest::mouseClick(bench.restore, Qt::LeftButton);
    if (bench.port->bytesToWrite() == 0)
        state.SkipWithError("the line took every command");
    std::vector<double> micros;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): it only counts the runs
        const auto start = std::chrono::steady_clock::now();
        QTest::mouseClick(bench.restore, Qt::LeftButton);
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}

// The open port's pty hangs up and another comes back under the same name: how long the port
// takes to notice the hang-up, and to open the returning line once its node appears.
void hangUpAndReturn(benchmark::State &state)
{
    Bench bench;
    QTest::mouseClick(bench.openCom, Qt::LeftButton);
    const QString node = bench.line.devicePath();
    std::unique_ptr<PtyLine> returned;
    std::vector<double> noticed;
    std::vector<double> reopened;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): it only counts the runs
        auto start = std::chrono::steady_clock::now();
        if (returned)
            returned.reset();
        else
            bench.line.unplug();
        if (!runUntil([&] { return bench.port->absence().has_value(); }))
            state.SkipWithError("the hang-up went unnoticed");
        noticed.push_back(microsSince(start));
        QFile::remove(node);
        returned = std::make_unique<PtyLine>();
        start = std::chrono::steady_clock::now();
        QFile::link(returned->slaveName(), node);
        if (!runUntil([&] { return !bench.port->absence().has_value(); }))
            state.SkipWithError("the returning line was not opened");
        reopened.push_back(microsSince(start));
    }
    reportPercentiles(state, noticed, "hangup_");
    reportPercentiles(state, reopened, "reopen_");
}

// The list popping up with twenty devices present, painted: the devices behind the numbers are
// read afresh at each popup.
void popupWithTwentyDevices(benchmark::State &state)
{
    Bench bench;
    std::vector<std::unique_ptr<PtyLine>> more;
    for (int index = 1; index < 20; ++index) {
        more.push_back(std::make_unique<PtyLine>());
        QFile::link(more.back()->slaveName(),
                    bench.line.deviceDir() + QStringLiteral("/ttyUSB%1").arg(index));
    }
    auto *selector = bench.window.findChild<QComboBox *>(QStringLiteral("Cbo_com"));
    bench.window.show();
    std::vector<double> micros;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): it only counts the runs
        const auto start = std::chrono::steady_clock::now();
        selector->showPopup();
        selector->view()->viewport()->repaint();
        micros.push_back(microsSince(start));
        if (selector->itemData(19, Qt::ToolTipRole).toString() == QStringLiteral("no serial device"))
            state.SkipWithError("not every device is in the list");
        state.PauseTiming();
        selector->hidePopup();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    reportPercentiles(state, micros);
}

// Makes the busy processes the open's look for other holders reads through. It is forked
// first thing in main, while the bench is still small: thousands of forks of the grown bench
// would copy its page tables each time. A request names how many processes and how many files
// each; the processes of the request before are killed first, so {0, 0} clears them.
namespace farm {

struct Request {
    int count = 0;
    int filesEach = 0;
};

struct Reply {
    int made = 0;  // with every file open
    int error = 0; // the errno of the first fork or open that failed
};

int g_control = -1;

void killAll(std::vector<pid_t> &children)
{
    for (const pid_t pid : children)
        ::kill(pid, SIGKILL);
    for (const pid_t pid : children)
        ::waitpid(pid, nullptr, 0);
    children.clear();
}

[[noreturn]] void beBusy(pid_t farmer, int control, const std::array<int, 2> &ready, int filesEach)
{
    // Gone with the farm, even when the bench is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != farmer)
        ::_exit(0);
    ::close(control);
    ::close(ready[0]);
    unsigned char status = 0;
    for (int file = 0; file < filesEach && status == 0; ++file) {
        if (::open("/dev/null", O_RDONLY) < 0)
            status = static_cast<unsigned char>(errno);
    }
    (void)!::write(ready[1], &status, 1);
    ::close(ready[1]);
    for (;;)
        ::pause();
}

// The processes are counted as made once each has its files open.
Reply populate(int control, const Request &request, std::vector<pid_t> &children)
{
    Reply reply;
    std::array<int, 2> ready{};
    if (::pipe2(ready.data(), O_CLOEXEC) != 0)
        return {0, errno};
    const pid_t farmer = ::getpid();
    for (int i = 0; i < request.count; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0)
            beBusy(farmer, control, ready, request.filesEach);
        if (pid < 0) {
            reply.error = errno;
            break;
        }
        children.push_back(pid);
    }
    ::close(ready[1]);
    unsigned char status = 0;
    for (std::size_t heard = 0; heard < children.size() && ::read(ready[0], &status, 1) == 1; ++heard) {
        if (status == 0)
            ++reply.made;
        else if (reply.error == 0)
            reply.error = status;
    }
    ::close(ready[0]);
    return reply;
}

[[noreturn]] void serve(int control)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::vector<pid_t> children;
    Request request;
    while (::read(control, &request, sizeof request) == sizeof request) {
        killAll(children);
        const Reply reply = populate(control, request, children);
        if (::write(control, &reply, sizeof reply) != sizeof reply)
            break;
    }
    killAll(children);
    ::_exit(0);
}

// Call before QApplication, while the bench has one thread.
void start()
{
    std::array<int, 2> ends{};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends.data()) != 0)
        return;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        serve(ends[1]);
    }
    ::close(ends[1]);
    if (pid > 0)
        g_control = ends[0];
    else
        ::close(ends[0]);
}

Reply ask(const Request &request)
{
    Reply reply;
    if (g_control < 0 || ::write(g_control, &request, sizeof request) != sizeof request ||
        ::read(g_control, &reply, sizeof reply) != sizeof reply)
        return {0, ECHILD};
    return reply;
}

} // namespace farm

long long numberIn(const char *path, int field = 0)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    bool ok = false;
    const long long value = field < fields.size() ? fields.at(field).toLongLong(&ok) : 0;
    return ok ? value : -1;
}

// Why `count` more processes with `filesEach` files open each cannot all run here; empty when
// they can.
std::string whyNoRoomFor(int count, int filesEach)
{
    // The bench's threads, the scan's, fuser and the rest of the system need pids too.
    constexpr long long kSpare = 512;
    // What a child inherits open besides its own files.
    constexpr long long kInherited = 16;
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(filesEach + kInherited) > files.rlim_cur)
        return std::to_string(filesEach) + " files each is past the open-file limit of " +
               std::to_string(files.rlim_cur);
    // "0.10 0.20 0.30 2/180 4321": the fourth field counts every thread there is.
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    const QList<QByteArray> load =
        loadavg.open(QIODevice::ReadOnly) ? loadavg.readAll().simplified().split(' ') : QList<QByteArray>{};
    const long long tasks = load.size() > 3 ? load.at(3).split('/').value(1).toLongLong() : 0;
    const long long pidMax = numberIn("/proc/sys/kernel/pid_max");
    if (pidMax > 0 && tasks + count + kSpare > pidMax)
        return std::to_string(count) + " processes beside " + std::to_string(tasks) +
               " threads running do not fit under pid_max " + std::to_string(pidMax);
    const long long threadsMax = numberIn("/proc/sys/kernel/threads-max");
    if (threadsMax > 0 && tasks + count + kSpare > threadsMax)
        return std::to_string(count) + " processes do not fit under threads-max " +
               std::to_string(threadsMax);
    rlimit processes{};
    if (::geteuid() != 0 && ::getrlimit(RLIMIT_NPROC, &processes) == 0 &&
        processes.rlim_cur != RLIM_INFINITY && static_cast<rlim_t>(count + kSpare) > processes.rlim_cur)
        return std::to_string(count) + " processes are past the process limit of " +
               std::to_string(processes.rlim_cur);
    // /proc/sys/fs/file-nr: allocated, free, most.
    const long long allocated = numberIn("/proc/sys/fs/file-nr");
    const long long fileMax = numberIn("/proc/sys/fs/file-nr", 2);
    if (fileMax > 0 && allocated + static_cast<long long>(count) * filesEach > fileMax)
        return std::to_string(static_cast<long long>(count) * filesEach) +
               " more open files are past file-max " + std::to_string(fileMax);
    return {};
}

// Other processes, each with files open, for the open's look for other holders to read
// through; they wait until they are killed.
class BusyProcesses {
public:
    BusyProcesses(int count, int filesEach)
    {
        m_why = whyNoRoomFor(count, filesEach);
        if (!m_why.empty() || count == 0)
            return;
        const farm::Reply reply = farm::ask({count, filesEach});
        if (reply.made < count || reply.error != 0)
            m_why = std::to_string(reply.made) + " of " + std::to_string(count) +
                    " processes were made with their files open: " + std::strerror(reply.error);
    }
    ~BusyProcesses() { farm::ask({}); }
    BusyProcesses(const BusyProcesses &) = delete;
    BusyProcesses &operator=(const BusyProcesses &) = delete;

    // Empty when every process runs with its files open.
    const std::string &why() const { return m_why; }

private:
    std::string m_why;
};

// Notes the first paint of the widget once its text differs from what it was when armed, so
// that a paint of the old caption during the click does not count.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QAbstractButton *button) : m_button(button) { button->installEventFilter(this); }
    void arm()
    {
        m_before = m_button->text();
        m_painted = false;
    }
    bool painted() const { return m_painted; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_button && event->type() == QEvent::Paint && m_button->text() != m_before)
            m_painted = true;
        return false;
    }

private:
    QAbstractButton *m_button;
    QString m_before;
    bool m_painted = false;
};

// A 1 ms timer on the window's thread: the longest it went without firing, past its interval,
// tells how long the thread was kept from its timers.
class TimerLateness {
public:
    TimerLateness()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kInterval);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { note(); });
    }
    void start()
    {
        m_largest = {};
        m_last = std::chrono::steady_clock::now();
        m_timer.start();
    }
    // The time since the last timeout counts too: the thread may have been held up until now.
    // A timer never due was not late.
    double stopMicros()
    {
        note();
        m_timer.stop();
        return std::max(0.0, std::chrono::duration<double, std::micro>(m_largest - kInterval).count());
    }

private:
    static constexpr std::chrono::milliseconds kInterval{1};
    void note()
    {
        const auto now = std::chrono::steady_clock::now();
        m_largest = std::max(m_largest, now - m_last);
        m_last = now;
    }

    QTimer m_timer;
    std::chrono::steady_clock::time_point m_last;
    std::chrono::steady_clock::duration m_largest{};
};

// One `fuser -s` on the device: how long it took, or nothing when it did not run or did not
// find the bench's own hold.
std::optional<double> fuserMicros(const QString &device)
{
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    // It complains of processes that end while it looks.
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    QByteArray path = device.toLocal8Bit();
    std::array<char *, 4> argv{const_cast<char *>("fuser"), const_cast<char *>("-s"), path.data(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "fuser", &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return std::nullopt;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const double micros = microsSince(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return micros;
}

// Each run beside two thousand processes takes seconds: the short run asks for few.
int fuserRuns()
{
    constexpr int kFewest = 3;
    constexpr int kMost = 9;
    return std::clamp(loadedOpenIterations() / 4, kFewest, kMost);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// From the open click to the line set, and to the caption painted, beside other processes
// (the first argument) with files open each (the second); fuser on the same device, under the
// same load, is the yardstick.
void openClickToLineSet(benchmark::State &state)
{
    const BusyProcesses others(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!others.why().empty()) {
        state.SkipWithError(others.why().c_str());
        return;
    }
    Bench bench;
    bench.window.show();
    if (!QTest::qWaitForWindowExposed(&bench.window)) {
        state.SkipWithError("the window was not shown");
        return;
    }
    PaintWatch caption(bench.openCom);
    TimerLateness timer;
    std::vector<double> set;
    std::vector<double> painted;
    std::vector<double> late;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): it only counts the runs
        caption.arm();
        timer.start();
        const auto start = std::chrono::steady_clock::now();
        QTest::mouseClick(bench.openCom, Qt::LeftButton);
        const termios line = bench.line.lineTermios();
        set.push_back(microsSince(start));
        const bool shown = runUntil([&] { return caption.painted(); });
        painted.push_back(microsSince(start));
        late.push_back(timer.stopMicros());
        if (!bench.port->portOpen().value_or(false) || cfgetospeed(&line) != B115200) {
            state.SkipWithError("the port did not open at 115200");
            break;
        }
        if (!shown) {
            state.SkipWithError("the new caption was not painted within ten seconds");
            break;
        }
        state.PauseTiming();
        caption.arm();
        QTest::mouseClick(bench.openCom, Qt::LeftButton);
        runUntil([&] { return caption.painted(); });
        state.ResumeTiming();
    }
    if (state.error_occurred())
        return;
    reportPercentiles(state, set);
    reportPercentiles(state, painted, "painted_");
    reportPercentiles(state, late, "timer_late_");
    // The port open, as during the tool's own look: fuser then finds the bench.
    QTest::mouseClick(bench.openCom, Qt::LeftButton);
    std::vector<double> fuser;
    for (int run = 0; run < fuserRuns(); ++run) {
        const std::optional<double> micros = fuserMicros(bench.line.slaveName());
        if (!micros)
            break;
        fuser.push_back(*micros);
    }
    QTest::mouseClick(bench.openCom, Qt::LeftButton);
    if (fuser.empty()) {
        state.SetLabel("fuser did not run, or did not find the bench's hold");
        return;
    }
    state.counters["fuser_p50_us"] = median(fuser);
    state.counters["vs_fuser"] = median(painted) / median(fuser);
}

BENCHMARK(restoreClickToWire)->Iterations(iterations())->Unit(benchmark::kMicrosecond);
BENCHMARK(openRestoreCloseRound)->Iterations(iterations())->Unit(benchmark::kMicrosecond);
BENCHMARK(restoreClickOnAFullLine)->Iterations(iterations())->Unit(benchmark::kMicrosecond);
BENCHMARK(hangUpAndReturn)->Iterations(iterations())->Unit(benchmark::kMicrosecond);
BENCHMARK(popupWithTwentyDevices)->Iterations(iterations())->Unit(benchmark::kMicrosecond);
// The arguments: other processes running, and the files each has open.
BENCHMARK(openClickToLineSet)
    ->Args({0, 0})
    ->Args({300, 20})
    ->Iterations(iterations())
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(openClickToLineSet)
    ->Args({1000, 100})
    ->Args({2000, 200})
    ->Iterations(loadedOpenIterations())
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char *argv[])
{
    privatelock::enter();
    if (!privatelock::isPrivate()) {
        qWarning("%s", qPrintable(privatelock::whyNot()));
        return 1;
    }
    farm::start();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
