// From a click to its effect on a pseudo-terminal: the restore command's 13th byte readable on
// the master, and the port open with its line parameters applied.
#include "formmain.h"
#include "linefiller.h"
#include "mscomm.h"
#include "privatelock.h"
#include "ptyline.h"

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
#include <csignal>
#include <memory>
#include <vector>

#include <fcntl.h>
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

// Other processes, each with files open, for the open's look for other holders to read
// through; they wait until they are killed.
class BusyProcesses {
public:
    BusyProcesses(int count, int filesEach)
    {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                for (int file = 0; file < filesEach; ++file)
                    ::open("/dev/null", O_RDONLY);
                ::pause();
                ::_exit(0);
            }
            if (pid > 0)
                m_pids.push_back(pid);
        }
    }
    ~BusyProcesses()
    {
        for (const pid_t pid : m_pids) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    BusyProcesses(const BusyProcesses &) = delete;
    BusyProcesses &operator=(const BusyProcesses &) = delete;

private:
    std::vector<pid_t> m_pids;
};

void openClickToLineSet(benchmark::State &state)
{
    constexpr int kFilesEach = 20;
    const BusyProcesses others(static_cast<int>(state.range(0)), kFilesEach);
    Bench bench;
    std::vector<double> micros;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): it only counts the runs
        const auto start = std::chrono::steady_clock::now();
        QTest::mouseClick(bench.openCom, Qt::LeftButton);
        const termios line = bench.line.lineTermios();
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        if (!bench.port->portOpen().value_or(false) || cfgetospeed(&line) != B115200)
            state.SkipWithError("the port did not open at 115200");
        state.PauseTiming();
        QTest::mouseClick(bench.openCom, Qt::LeftButton);
        state.ResumeTiming();
    }
    reportPercentiles(state, micros);
}

// The short run that keeps this bench from rotting asks for fewer iterations.
int iterations()
{
    const int fromEnvironment = qEnvironmentVariableIntValue("KESTROW_BENCH_ITERATIONS");
    return fromEnvironment > 0 ? fromEnvironment : 1000;
}

BENCHMARK(restoreClickToWire)->Iterations(iterations())->Unit(benchmark::kMicrosecond);
BENCHMARK(restoreClickOnAFullLine)->Iterations(iterations())->Unit(benchmark::kMicrosecond);
BENCHMARK(hangUpAndReturn)->Iterations(iterations())->Unit(benchmark::kMicrosecond);
BENCHMARK(popupWithTwentyDevices)->Iterations(iterations())->Unit(benchmark::kMicrosecond);
// The argument is the number of other processes running, each with 20 files open.
BENCHMARK(openClickToLineSet)->Arg(0)->Arg(300)->Iterations(iterations())->Unit(benchmark::kMicrosecond);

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
