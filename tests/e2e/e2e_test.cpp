// The real executable under Xvfb, in a mount namespace whose /dev holds only a pty as ttyUSB0,
// driven by clicks at the buttons' places.
#include "busyprocesses.h"
#include "e2e_fixture.h"
#include "endprocess.h"
#include "linefiller.h"
#include "portholder.h"
#include "qtprinting.h"
#include "xscreen.h"

#include <QTemporaryDir>

#include <csignal>

#include <sys/mount.h>

namespace {

TEST_F(EndToEnd, opensSendsTheCommandAndClosesAsTheUserClicks)
{
    const QString hints = runTool("xprop", {"-id", m_window, "WM_NORMAL_HINTS"}, m_environment);
    EXPECT_TRUE(hints.contains("minimum size: 340 by 79")) << hints.toStdString();
    EXPECT_TRUE(hints.contains("maximum size: 340 by 79")) << hints.toStdString();
    EXPECT_TRUE(waitFor([&] {
        return runTool("xprop", {"-id", m_window, "_NET_WM_ICON"}, m_environment).contains("Icon (32 x 32)");
    })) << "the window carries the tool's icon";

    clickAt(kOpenCom);
    EXPECT_TRUE(selectorShows(QColor(255, 128, 128))) << "light red once open";
    clickAt(kRestore);
    EXPECT_EQ(m_line.read(13, std::chrono::seconds(10)), QByteArray("kestrow:RSTOR"));
    clickAt(kOpenCom);
    EXPECT_TRUE(selectorShows(QColor(192, 255, 192))) << "light green once closed";
    EXPECT_EQ(m_line.read(1, std::chrono::milliseconds(100)), QByteArray()) << "nothing else was sent";
}

// Docks match a window to its menu entry, and so to its icon, by the entry's StartupWMClass.
TEST_F(EndToEnd, windowClassIsTheOneTheDesktopEntryNames)
{
    QFile entry(DESKTOP_ENTRY);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString wanted = QRegularExpression("^StartupWMClass=(.+)$", QRegularExpression::MultilineOption)
                               .match(QString::fromUtf8(entry.readAll()))
                               .captured(1);
    ASSERT_FALSE(wanted.isEmpty()) << "the desktop entry names no window class";
    const QString shown = runTool("xprop", {"-id", m_window, "WM_CLASS"}, m_environment);
    EXPECT_EQ(shown.trimmed(), QStringLiteral("WM_CLASS(STRING) = \"%1\", \"%1\"").arg(wanted));
}

// The lock directory is the test's own tmpfs, which the tool's namespace shares.
bool lockFileExists()
{
    return QFile::exists("/run/lock/LCK..ttyUSB0");
}

// How the program is ended: by a signal, or by its display going away, after which the toolkit
// calls exit(1).
struct Ending {
    const char *name;
    int signal;
    int exitCode;
};

class EndToEndEnding : public EndToEnd, public testing::WithParamInterface<Ending> {};

TEST_P(EndToEndEnding, rightAfterARestore_deliversTheCommandPutsTheLineBackAndRemovesTheLock)
{
    const termios before = m_line.lineTermios();
    clickAt(kOpenCom);
    ASSERT_TRUE(selectorShows(QColor(255, 128, 128)));
    EXPECT_TRUE(lockFileExists()) << "the open port holds a lock";
    clickAt(kRestore);
    // Only the click's arrival is awaited, not the bytes' reading: they stay queued on the line.
    ASSERT_TRUE(waitFor([&] { return m_line.pending() > 0; }));
    if (GetParam().signal != 0)
        ASSERT_EQ(::kill(static_cast<pid_t>(m_app.processId()), GetParam().signal), 0);
    else
        m_xvfb.end();
    ASSERT_TRUE(m_app.waitForFinished(10000));
    EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit) << "the program ends normally";
    EXPECT_EQ(m_app.exitCode(), GetParam().exitCode) << m_app.readAllStandardError().toStdString();
    EXPECT_EQ(m_line.read(13), QByteArray("kestrow:RSTOR"));
    EXPECT_FALSE(lockFileExists());
    EXPECT_TRUE(sameTermios(before, m_line.lineTermios())) << "the line's own settings are back";
    EXPECT_EQ(exclusiveMode(m_line.slaveName()), false);
}

// The tool's diagnosis on its standard error, for a test that must wait for what the port did.
class EndToEndDiagnosed : public EndToEnd {
protected:
    void prepareEnvironment(QProcessEnvironment &environment) override
    {
        environment.insert("QT_LOGGING_RULES", "kestrow.port.info=true");
    }
    bool diagnosisSays(const QByteArray &text)
    {
        m_app.setReadChannel(QProcess::StandardError);
        return waitFor([&] {
            m_app.waitForReadyRead(0);
            m_diagnosis += m_app.readAllStandardError();
            return m_diagnosis.contains(text);
        });
    }

    QByteArray m_diagnosis;
};

// On a line that takes nothing the window still goes at once; the program stays until the last
// queued byte is out.
TEST_F(EndToEndDiagnosed, signalOnAStalledLine_endsTheWindowAtOnceAndTheProgramOnceTheQueueIsOut)
{
    // The tool refuses a line another program has open, so the test fills it once the tool
    // holds it in exclusive mode, which only the real root passes.
    if (!privatelock::isRealRoot())
        GTEST_SKIP() << "only the real root can open a line held in exclusive mode";
    clickAt(kOpenCom);
    ASSERT_TRUE(selectorShows(QColor(255, 128, 128)));
    // Through a descriptor of the test's own, closed again before the clicks: another program
    // that kept the line open would keep the tool from sending at all.
    const QByteArray filled = LineFiller(m_line.slaveName()).fill();
    ASSERT_FALSE(filled.isEmpty());
    // The filler's open and close make the tool search the line again before it sends; the clicks
    // come once that search has found nobody.
    ASSERT_TRUE(diagnosisSays("holder=none\n")) << m_diagnosis.toStdString();
    // The pty takes a few hundred bytes more after the filler gave up; the rest waits in the tool.
    constexpr qsizetype kClicks = 200;
    runTool("xdotool",
            {"mousemove", "--window", m_window, QString::number(kRestore.x()), QString::number(kRestore.y()),
             "click", "--repeat", QString::number(kClicks), "--delay", "2", "1"},
            m_environment);

    // The program gives its queue a second to reach the line, so the window is asked about here,
    // not through a program started for each look.
    ASSERT_EQ(::kill(static_cast<pid_t>(m_app.processId()), SIGTERM), 0);
    EXPECT_TRUE(waitFor([&] { return !m_xvfb.screen().isViewable(windowId()); })) << "the window is gone";
    EXPECT_EQ(m_app.state(), QProcess::Running) << "the program waits for its line";
    // Clicks still on their way when the signal came may not count; every one that did is whole.
    constexpr qsizetype kCommandSize = 13;
    const QByteArray received = m_line.read(filled.size() + kClicks * kCommandSize, std::chrono::seconds(10));
    ASSERT_TRUE(received.startsWith(filled));
    const QByteArray commands = received.mid(filled.size());
    EXPECT_TRUE(!commands.isEmpty() &&
                commands == QByteArray("kestrow:RSTOR").repeated(commands.size() / kCommandSize))
        << "whole commands, in order";
    ASSERT_TRUE(m_app.waitForFinished(10000));
    EXPECT_EQ(m_app.exitCode(), 0);
    EXPECT_FALSE(lockFileExists());
}

// Beside many processes with many files the look for other holders of the line takes a while.
// The window keeps the clicks made meanwhile and takes them after the open, in order: the
// restore click made while the open decides still sends the command.
TEST_F(EndToEnd, restoreClickedWhileAnOpenDecides_sendsTheCommandOnceTheLineIsOpen)
{
    constexpr int kProcesses = 1000;
    const BusyProcesses others(kProcesses, 100);
    ASSERT_EQ(others.why(), "");
    runTool("xdotool",
            {"mousemove", "--window", m_window, QString::number(kOpenCom.x()), QString::number(kOpenCom.y()),
             "click", "1", "mousemove", "--window", m_window, QString::number(kRestore.x()),
             QString::number(kRestore.y()), "click", "1"},
            m_environment);
    EXPECT_EQ(m_line.read(13, std::chrono::seconds(10)), QByteArray("kestrow:RSTOR"));
    EXPECT_TRUE(selectorShows(QColor(255, 128, 128))) << "the port is open";
}

// A signal ends the tool also while an open decides, and leaves the line as it was.
TEST_F(EndToEnd, signalWhileAnOpenDecides_endsTheToolAndLeavesTheLineAsItWas)
{
    const termios before = m_line.lineTermios();
    constexpr int kProcesses = 1000;
    const BusyProcesses others(kProcesses, 100);
    ASSERT_EQ(others.why(), "");
    clickAt(kOpenCom);
    ASSERT_EQ(::kill(static_cast<pid_t>(m_app.processId()), SIGTERM), 0);
    ASSERT_TRUE(m_app.waitForFinished(10000));
    EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_app.exitCode(), 0) << m_app.readAllStandardError().toStdString();
    EXPECT_FALSE(lockFileExists());
    EXPECT_TRUE(sameTermios(before, m_line.lineTermios()));
    EXPECT_EQ(exclusiveMode(m_line.slaveName()), false);
}

INSTANTIATE_TEST_SUITE_P(Endings, EndToEndEnding,
                         testing::Values(Ending{"TERM", SIGTERM, 0}, Ending{"INT", SIGINT, 0},
                                         Ending{"HUP", SIGHUP, 0}, Ending{"displayGone", 0, 1}),
                         [](const testing::TestParamInfo<Ending> &info) { return info.param.name; });

// How the program is ended while an open waits for its look: by a signal, whose process then
// ends as that signal's default has it, or by its display going away.
struct EndingMidOpen {
    const char *name;
    int signal;
    QProcess::ExitStatus status;
    int exitCode;
};

// The look for other holders reads every lock directory, one of them /var/tmp: here a FUSE file
// system of the test's own that stops answering on the test's word, so that the open stays
// under way, its hold taken, until the program is ended. Another program holds the line by a
// descriptor alone meanwhile, as a terminal program that takes no lock does.
class EndToEndMidOpen : public EndToEnd, public testing::WithParamInterface<EndingMidOpen> {
protected:
    void SetUp() override
    {
        if (!privatelock::isRealRoot())
            GTEST_SKIP() << "needs root, outside a user namespace, to mount a FUSE file system";
        if (!QFile::exists(QStringLiteral("/dev/fuse")))
            GTEST_SKIP() << "there is no /dev/fuse";
        if (!privatelock::isPrivate())
            GTEST_SKIP() << privatelock::whyNot().toStdString();
        m_server.start(STALLED_FUSE_PATH, {QString::fromLatin1(kStalledDirectory)});
        const QByteArray answer = nextLine();
        if (answer.startsWith("failed"))
            GTEST_SKIP() << "a FUSE file system cannot be mounted here: " << answer.mid(7).toStdString();
        m_mounted = true;
        ASSERT_EQ(answer, "ready") << m_server.readAllStandardError().toStdString();
        EndToEnd::SetUp();
    }

    void TearDown() override
    {
        EndToEnd::TearDown();
        endProcess(m_server, AskToEnd::CloseInput);
        if (m_mounted)
            ::umount2(kStalledDirectory, MNT_DETACH);
    }

    QByteArray nextLine()
    {
        const QDeadlineTimer deadline(10000);
        while (!m_server.canReadLine()) {
            if (!m_server.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                return {};
        }
        return m_server.readLine().trimmed();
    }

    // A sanitized tool's leak check at the end stops every thread, and the look's thread waits on
    // the stalled mount, where no stop reaches it: the check would never end. And its own SIGSEGV
    // handler would end the tool in place of the tool's.
    void prepareEnvironment(QProcessEnvironment &environment) override
    {
        const QString options = environment.value(QStringLiteral("ASAN_OPTIONS"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           (options.isEmpty() ? QString() : options + u':') +
                               QStringLiteral("detect_leaks=0:handle_segv=0"));
    }

    static constexpr const char *kStalledDirectory = "/var/tmp";
    QProcess m_server;
    bool m_mounted = false;
};

TEST_P(EndToEndMidOpen, endedWhileTheLookWaits_leavesTheLineTheHolderAndTheLockDirectoryAsTheyWere)
{
    const termios before = m_line.lineTermios();
    PortHolder holder(QStringList{"sh", "-c", R"(exec 3<>"$0" && echo held && read x)", m_line.slaveName()});
    ASSERT_TRUE(holder.holds());
    m_server.write("stall\n");
    ASSERT_EQ(nextLine(), "stalled");
    clickAt(kOpenCom);
    ASSERT_TRUE(waitFor([&] { return lockFileExists() && exclusiveMode(m_line.slaveName()) == true; }))
        << "the open takes its hold before it looks";

    if (GetParam().signal != 0)
        ASSERT_EQ(::kill(static_cast<pid_t>(m_app.processId()), GetParam().signal), 0);
    else
        m_xvfb.end();
    ASSERT_TRUE(m_app.waitForFinished(10000));
    EXPECT_EQ(m_app.exitStatus(), GetParam().status);
    if (GetParam().status == QProcess::NormalExit) {
        EXPECT_EQ(m_app.exitCode(), GetParam().exitCode) << m_app.readAllStandardError().toStdString();
    }
    EXPECT_FALSE(lockFileExists());
    EXPECT_EQ(exclusiveMode(m_line.slaveName()), false) << "the holder's line is open to others again";
    EXPECT_TRUE(sameTermios(before, m_line.lineTermios()));
    EXPECT_EQ(holder.process().state(), QProcess::Running) << "the holder lives on";
}

INSTANTIATE_TEST_SUITE_P(Endings, EndToEndMidOpen,
                         testing::Values(EndingMidOpen{"TERM", SIGTERM, QProcess::NormalExit, 0},
                                         EndingMidOpen{"INT", SIGINT, QProcess::NormalExit, 0},
                                         EndingMidOpen{"HUP", SIGHUP, QProcess::NormalExit, 0},
                                         EndingMidOpen{"displayGone", 0, QProcess::NormalExit, 1},
                                         EndingMidOpen{"ABRT", SIGABRT, QProcess::CrashExit, 0},
                                         EndingMidOpen{"SEGV", SIGSEGV, QProcess::CrashExit, 0}),
                         [](const testing::TestParamInfo<EndingMidOpen> &info) { return info.param.name; });

// weston's headless backend with Xwayland: a Wayland session of the test's own, ended by its
// pid. Xwayland starts once the first X11 client connects to the display weston names.
class Weston {
public:
    Weston()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", m_runtime.path());
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start("weston", {"--backend=headless-backend.so", "--xwayland", "--idle-time=0",
                                   "--socket=" + kSocket});
        const QRegularExpression listening(R"(xserver listening on display (:\d+))");
        const QDeadlineTimer deadline(10000);
        while (m_display.isEmpty() && !deadline.hasExpired() &&
               m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            m_log += QString::fromLocal8Bit(m_process.readAll());
            m_display = listening.match(m_log).captured(1);
        }
    }
    ~Weston() { endProcess(m_process); }
    Weston(const Weston &) = delete;
    Weston &operator=(const Weston &) = delete;

    QString display() const { return m_display; }
    QString log() const { return m_log; }
    // What a client of this session finds in its environment.
    void enter(QProcessEnvironment &environment) const
    {
        environment.insert("XDG_RUNTIME_DIR", m_runtime.path());
        environment.insert("WAYLAND_DISPLAY", kSocket);
        environment.insert("XDG_SESSION_TYPE", "wayland");
        environment.insert("DISPLAY", m_display);
    }

private:
    inline static const QString kSocket = QStringLiteral("kestrow-test");
    QTemporaryDir m_runtime;
    QProcess m_process;
    QString m_display;
    QString m_log;
};

// Driven by keyboard alone: under weston 10's headless backend a simulated pointer move crashes
// Xwayland 22.1.9.
TEST(EndToEndWayland, sessionWithXWayland_showsTheWindowThroughX11AtItsFixedSizeAndSendsTheCommand)
{
    for (const char *tool : {"weston", "Xwayland", "xdotool", "xprop"}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    }
    if (!privatelock::isPrivate())
        GTEST_SKIP() << privatelock::whyNot().toStdString();
    if (!privateDevWorks())
        GTEST_SKIP() << "a private /dev cannot be made here";
    const PtyLine line;
    ASSERT_TRUE(line.isValid());
    const Weston weston;
    ASSERT_FALSE(weston.display().isEmpty()) << weston.log().toStdString();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("QT_SCALE_FACTOR");
    weston.enter(environment);
    QProcess app;
    app.setProcessEnvironment(environment);
    app.start("unshare", {"-m", "--propagation", "private", "sh", PRIVATE_DEV_SCRIPT, line.slaveName(),
                          KESTROW_EXECUTABLE});
    ASSERT_TRUE(app.waitForStarted());
    const QString window = runTool("xdotool", {"search", "--sync", "--name", "KestrowII"}, environment)
                               .section(u'\n', 0, 0)
                               .trimmed();
    ASSERT_FALSE(window.isEmpty()) << "no X11 window: the tool did not run through Xwayland";
    // Keys count once the window shows and is drawn; it has its name before. The headless
    // session has no keyboard of its own to focus, so the keys go to the window itself.
    const XScreen screen(weston.display().toLatin1());
    ASSERT_TRUE(screen.isOpen());
    ASSERT_TRUE(waitFor([&, id = window.toULong()] { return screen.isViewable(id) && screen.isPainted(id); }))
        << "the window never showed";
    const QString hints = runTool("xprop", {"-id", window, "WM_NORMAL_HINTS"}, environment);
    EXPECT_TRUE(hints.contains("minimum size: 340 by 79")) << hints.toStdString();
    EXPECT_TRUE(hints.contains("maximum size: 340 by 79")) << hints.toStdString();

    // Sent to the window itself. The selector has the focus at start: the open button is next,
    // the restore button two on.
    runTool("xdotool", {"key", "--window", window, "--delay", "100", "Tab", "space", "Tab", "Tab", "space"},
            environment);
    EXPECT_EQ(line.read(13, std::chrono::seconds(10)), QByteArray("kestrow:RSTOR"));
    app.terminate();
    EXPECT_TRUE(app.waitForFinished(10000));
}

} // namespace
