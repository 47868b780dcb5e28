// From a click to its effect on a pseudo-terminal: the restore command's 13th byte readable on
// the master, and the port open with its line parameters applied.
#include "blockingclose.h"
#include "busyprocesses.h"
#include "line/mscomm.h"
#include "line/ownhold.h"
#include "linefiller.h"
#include "openwait.h"
#include "privatelock.h"
#include "ptyline.h"
#include "window/formmain.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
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

// Each close waits in the kernel for a fifth of a second.
int closeIterations()
{
    constexpr int kIterations = 40;
    return iterations("KESTROW_BENCH_CLOSE_ITERATIONS", kIterations);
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

    // The open button's click, until an open it began has ended, as a user sees it end.
    void clickOpenCom() const
    {
        QTest::mouseClick(openCom, Qt::LeftButton);
        openwait::untilEnded(*port);
    }
};

void restoreClickToWire(benchmark::State &state)
{
    Bench bench;
    bench.clickOpenCom();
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
        bench.clickOpenCom();
        QTest::mouseClick(bench.restore, Qt::LeftButton);
        bench.clickOpenCom();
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
    bench.clickOpenCom();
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
    bench.clickOpenCom();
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

// A restore clicked as the returning device's node appears, the moment the port begins its
// reopen (an argument of 0), or 5 or 50 ms after the node appeared: the time from the click to
// the 13th byte readable on the master, and the share of clicks that came during the reopen.
void restoreClickedAsTheNodeAppears(benchmark::State &state)
{
    Bench bench;
    bench.clickOpenCom();
    const QString node = bench.line.devicePath();
    const std::chrono::milliseconds delay(state.range(0));
    std::unique_ptr<PtyLine> returned;
    std::vector<double> micros;
    int duringTheReopen = 0;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): it only counts the runs
        if (returned)
            returned.reset();
        else
            bench.line.unplug();
        if (!runUntil([&] { return bench.port->state() == MSComm::State::Away; })) {
            state.SkipWithError("the hang-up went unnoticed");
            break;
        }
        QFile::remove(node);
        returned = std::make_unique<PtyLine>();

        std::optional<std::chrono::steady_clock::time_point> clicked;
        const auto clickRestore = [&] {
            clicked = std::chrono::steady_clock::now();
            duringTheReopen += bench.port->state() == MSComm::State::Reopening ? 1 : 0;
            QTest::mouseClick(bench.restore, Qt::LeftButton);
        };
        QTimer due;
        due.setSingleShot(true);
        QObject::connect(&due, &QTimer::timeout, clickRestore);
        const QMetaObject::Connection atTheReopen =
            QObject::connect(bench.port, &MSComm::absenceChanged, [&] {
                if (delay.count() == 0 && !clicked && bench.port->state() == MSComm::State::Reopening)
                    clickRestore();
            });
        QFile::link(returned->slaveName(), node);
        if (delay.count() > 0)
            due.start(delay);
        const bool reopened = runUntil([&] { return clicked && bench.port->state() == MSComm::State::Open; });
        QObject::disconnect(atTheReopen);
        const QByteArray got = reopened ? returned->read(13) : QByteArray();
        if (!clicked || got.size() != 13) {
            state.SkipWithError("the command did not arrive");
            break;
        }
        micros.push_back(microsSince(*clicked));
    }
    if (state.error_occurred())
        return;
    reportPercentiles(state, micros);
    state.counters["during_reopen"] = double(duringTheReopen) / double(micros.size());
}

// Counts, from the port's diagnosis lines while it lives, the searches for other holders that
// have ended ("searched path=...") and the writes handed to the kernel ("handed path=..."); the
// port's other info lines are dropped, and every other message goes on as before.
class PortLines {
public:
    PortLines()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("kestrow.port.info=true"));
        s_previous = qInstallMessageHandler(&PortLines::note);
    }
    ~PortLines()
    {
        qInstallMessageHandler(s_previous);
        QLoggingCategory::setFilterRules({});
    }
    PortLines(const PortLines &) = delete;
    PortLines &operator=(const PortLines &) = delete;

    static int searches() { return s_searches; }
    static int writes() { return s_writes; }

private:
    static void note(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (type == QtInfoMsg && qstrcmp(context.category, "kestrow.port") == 0) {
            s_searches += text.startsWith(QStringLiteral("searched path=")) ? 1 : 0;
            s_writes += text.startsWith(QStringLiteral("handed path=")) ? 1 : 0;
            return;
        }
        if (s_previous)
            s_previous(type, context, text);
    }

    static inline QtMessageHandler s_previous = nullptr;
    static inline int s_searches = 0;
    static inline int s_writes = 0;
};

// Another program that holds the line open, as root may despite the port's exclusive mode, until
// its standard input closes.
class OtherOpener {
public:
    explicit OtherOpener(const QString &slave)
    {
        m_shell.start(QStringLiteral("sh"),
                      {QStringLiteral("-c"), QStringLiteral("exec 3<>\"$1\" && echo held && read _"),
                       QStringLiteral("opener"), slave});
        m_held = m_shell.waitForReadyRead(10000) && m_shell.readLine().trimmed() == "held";
    }
    ~OtherOpener()
    {
        close();
        m_shell.waitForFinished(10000);
    }
    OtherOpener(const OtherOpener &) = delete;
    OtherOpener &operator=(const OtherOpener &) = delete;

    bool holds() const { return m_held; }
    // The shell reads the end of its input and exits, which closes its descriptor on the line.
    void close() { m_shell.closeWriteChannel(); }

private:
    QProcess m_shell;
    bool m_held = false;
};

// A restore clicked while another program has the open port's line open sends nothing; once
// that program closes, the port searches for other holders and the next click sends. Each run
// opens the port, has another program open the line, clicks (refused), has it close and clicks
// until the 13th byte is readable on the master. The time from the other program's close (the
// moment it is asked to close) to that byte, and the searches that ended in between.
void restoreAfterAnotherProgramCloses(benchmark::State &state)
{
    Bench bench;
    const PortLines lines;
    std::vector<double> micros;
    int mostSearches = 0;
    int allSearches = 0;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): it only counts the runs
        bench.clickOpenCom();
        OtherOpener other(bench.line.slaveName());
        if (!bench.port->portOpen() || !other.holds()) {
            state.SkipWithError("the port did not open, or the other program did not open the line");
            break;
        }
        const int writesBefore = PortLines::writes();
        QTest::mouseClick(bench.restore, Qt::LeftButton);
        if (PortLines::writes() != writesBefore) {
            state.SkipWithError("a click was sent while another program had the line open");
            break;
        }
        const int searchesBefore = PortLines::searches();
        const auto closed = std::chrono::steady_clock::now();
        other.close();
        // Each click either is refused or hands the command to the kernel at once.
        const bool sent = runUntil([&] {
            QTest::mouseClick(bench.restore, Qt::LeftButton);
            return PortLines::writes() != writesBefore;
        });
        const QByteArray got = sent ? bench.line.read(13) : QByteArray();
        if (got.size() != 13) {
            state.SkipWithError("the command did not arrive once the other program had closed");
            break;
        }
        micros.push_back(microsSince(closed));
        const int ran = PortLines::searches() - searchesBefore;
        mostSearches = std::max(mostSearches, ran);
        allSearches += ran;
        bench.clickOpenCom();
    }
    if (state.error_occurred())
        return;
    reportPercentiles(state, micros);
    state.counters["searches_max"] = mostSearches;
    state.counters["searches_mean"] = double(allSearches) / double(micros.size());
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
        bench.clickOpenCom();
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
        bench.clickOpenCom();
        runUntil([&] { return caption.painted(); });
        state.ResumeTiming();
    }
    if (state.error_occurred())
        return;
    reportPercentiles(state, set);
    reportPercentiles(state, painted, "painted_");
    reportPercentiles(state, late, "timer_late_");
    // The port open, as during the tool's own look: fuser then finds the bench.
    bench.clickOpenCom();
    std::vector<double> fuser;
    for (int run = 0; run < fuserRuns(); ++run) {
        const std::optional<double> micros = fuserMicros(bench.line.slaveName());
        if (!micros)
            break;
        fuser.push_back(*micros);
    }
    bench.clickOpenCom();
    if (fuser.empty()) {
        state.SetLabel("fuser did not run, or did not find the bench's hold");
        return;
    }
    state.counters["fuser_p50_us"] = median(fuser);
    state.counters["vs_fuser"] = median(painted) / median(fuser);
}

// The close click while the line's close blocks in the kernel, as on a real line whose device
// takes nothing (closing_wait), which no pty's close does: the bench's own close waits in a gate
// for kHeld. From the click to ON painted, and until the close has returned and the lock is
// gone, with the lateness of a 1 ms timer on the window's thread all the while.
void closeClickWhileTheCloseBlocks(benchmark::State &state)
{
    constexpr std::chrono::milliseconds kHeld{200};
    Bench bench;
    bench.window.show();
    if (!QTest::qWaitForWindowExposed(&bench.window)) {
        state.SkipWithError("the window was not shown");
        return;
    }
    PaintWatch caption(bench.openCom);
    TimerLateness timer;
    std::vector<double> painted;
    std::vector<double> released;
    std::vector<double> late;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): it only counts the runs
        state.PauseTiming();
        bench.clickOpenCom();
        QTest::mouseClick(bench.restore, Qt::LeftButton);
        const bool sent = bench.line.read(13).size() == 13;
        blockingclose::arm(kHeld);
        caption.arm();
        state.ResumeTiming();
        timer.start();
        const auto start = std::chrono::steady_clock::now();
        bench.clickOpenCom();
        const bool shown = runUntil([&] { return caption.painted(); });
        painted.push_back(microsSince(start));
        const bool closed = runUntil([&] { return !OwnHold::isClosing(bench.line.devicePath()); });
        released.push_back(microsSince(start));
        late.push_back(timer.stopMicros());
        if (!sent || !shown || !closed) {
            state.SkipWithError("the command, the caption or the close's end did not come");
            break;
        }
    }
    blockingclose::letThrough();
    if (state.error_occurred())
        return;
    reportPercentiles(state, painted, "painted_");
    reportPercentiles(state, released, "released_");
    reportPercentiles(state, late, "timer_late_");
}

BENCHMARK(restoreClickToWire)->Iterations(iterations())->Unit(benchmark::kMicrosecond);
BENCHMARK(openRestoreCloseRound)->Iterations(iterations())->Unit(benchmark::kMicrosecond);
BENCHMARK(restoreClickOnAFullLine)->Iterations(iterations())->Unit(benchmark::kMicrosecond);
BENCHMARK(hangUpAndReturn)->Iterations(iterations())->Unit(benchmark::kMicrosecond);
// The argument: the milliseconds from the node's appearance to the click; 0 is the moment the
// port begins its reopen.
BENCHMARK(restoreClickedAsTheNodeAppears)
    ->Arg(0)
    ->Arg(5)
    ->Arg(50)
    ->Iterations(iterations())
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(restoreAfterAnotherProgramCloses)->Iterations(iterations())->Unit(benchmark::kMicrosecond);
BENCHMARK(popupWithTwentyDevices)->Iterations(iterations())->Unit(benchmark::kMicrosecond);
BENCHMARK(closeClickWhileTheCloseBlocks)->Iterations(closeIterations())->Unit(benchmark::kMicrosecond);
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
