#include "asnobody.h"
#include "handlers/restorecommand.h"
#include "line/openlines.h"
#include "line/outputline.h"
#include "mscomm_fixture.h"
#include "qtprinting.h"
#include "system/lockfiles.h"
#include "system/otherholders.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>

#include <sys/stat.h>

namespace {

struct LineCase {
    const char *settings;
    speed_t speed;
    bool twoStopBits;
    LineSettings reported;
};

void PrintTo(const LineCase &c, std::ostream *out)
{
    *out << c.settings;
}

class MSCommLineParameters : public MSCommOnPty, public testing::WithParamInterface<LineCase> {};

TEST_P(MSCommLineParameters, openAppliesExactlyTheTypedParameters)
{
    const auto port = makePort();
    ASSERT_TRUE(openWith(*port, 1, GetParam().settings)) << port->lastError().toStdString();

    const termios line = m_line.lineTermios();
    EXPECT_EQ(cfgetospeed(&line), GetParam().speed);
    EXPECT_EQ(cfgetispeed(&line), GetParam().speed);
    EXPECT_EQ((line.c_cflag & CSTOPB) != 0, GetParam().twoStopBits);
    EXPECT_EQ(line.c_cflag & CRTSCTS, 0U) << "no hardware flow control";
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF), 0U) << "no software flow control";
    // The pty driver forces 8 data bits and no parity, so those are checked at Qt's level.
    EXPECT_EQ(port->appliedSettings(), GetParam().reported);
}

// A pty carries any rate and stop bits, but only 8 data bits without parity.
INSTANTIATE_TEST_SUITE_P(
    Settings, MSCommLineParameters,
    testing::Values(LineCase{"115200,n,8,1", B115200, false, {115200, Parity::None, 8, 1}},
                    LineCase{"9600,n,8,2", B9600, true, {9600, Parity::None, 8, 2}}));

// Each click sends the restore command, or, where a row gives them, these bytes as the output.
struct RestoreCase {
    const char *name;
    int clicks = 1;
    std::optional<QByteArray> bytes = std::nullopt;
};

class MSCommRestores : public MSCommOnPty, public testing::WithParamInterface<RestoreCase> {};

TEST_P(MSCommRestores, putTheThirteenBytesBackToBackAndNothingElse)
{
    const auto port = makePort();
    ASSERT_TRUE(openWith(*port, 1, "115200,n,8,1"));
    for (int i = 0; i < GetParam().clicks; ++i) {
        if (GetParam().bytes)
            ASSERT_TRUE(port->setOutput(*GetParam().bytes)) << port->lastError().toStdString();
        else
            sendRestoreCommand(*port);
    }
    const QByteArray sent = GetParam().bytes.value_or(kCommand).repeated(GetParam().clicks);
    EXPECT_EQ(m_line.read(sent.size()), sent);
    EXPECT_EQ(m_line.read(1, std::chrono::milliseconds(100)), QByteArray()) << "nothing after the commands";
}

// Bytes of 0x80 and above go out as they are, one byte each, not as text.
const RestoreCase kRestoreCases[] = {
    {.name = "oneClick"},
    {.name = "twoClicks", .clicks = 2},
    {.name = "bytesAboveAscii", .bytes = QByteArray("kestrow:\x80\xA9\xFF\xC3\x28")},
};

INSTANTIATE_TEST_SUITE_P(Clicks, MSCommRestores, testing::ValuesIn(kRestoreCases),
                         [](const testing::TestParamInfo<RestoreCase> &info) { return info.param.name; });

enum class Ending { Close, Destroy };
enum class Line { Idle, Busy };

struct DeliveryCase {
    Ending ending;
    Line line;
    // Many clicks queue more than the kernel takes in one write once the line has room.
    int clicks = 1;
};

void PrintTo(const DeliveryCase &c, std::ostream *out)
{
    *out << (c.ending == Ending::Close ? "close" : "destroy") << (c.line == Line::Idle ? "Idle" : "Busy")
         << c.clicks;
}

class MSCommDelivery : public MSCommOnPty, public testing::WithParamInterface<DeliveryCase> {};

// The end returns at once; the command still goes out whole, after what filled the line, while
// the program carries on or as it ends. Then the line is free.
TEST_P(MSCommDelivery, restoreThenEndAtOnce_deliversTheWholeCommandAndReleasesTheLine)
{
    // Opened before the port, whose exclusive hold would refuse it afterwards.
    const LineFiller filler(m_line.slaveName());
    auto port = makePort();
    ASSERT_TRUE(openWith(*port, 1, "115200,n,8,1"));
    const QByteArray filled = GetParam().line == Line::Busy ? filler.fill() : QByteArray();
    ASSERT_EQ(filled.isEmpty(), GetParam().line == Line::Idle);
    for (int click = 0; click < GetParam().clicks; ++click)
        sendRestoreCommand(*port);
    const QByteArray sent = kCommand.repeated(GetParam().clicks);
    auto received = std::async(std::launch::async, [&] {
        return m_line.read(filled.size() + sent.size(), std::chrono::seconds(10));
    });
    if (GetParam().ending == Ending::Close) {
        ASSERT_TRUE(port->setPortOpen(false));
        EXPECT_EQ(port->portOpen(), false);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !openlines::isSending(m_line.devicePath()); }, 10000));
    } else {
        port.reset();
        openlines::finishEveryLine();
    }
    EXPECT_TRUE(received.get() == filled + sent) << "every byte, in order";
    const auto again = makePort();
    EXPECT_TRUE(openWith(*again, 1, "115200,n,8,1")) << again->lastError().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Endings, MSCommDelivery,
                         testing::Values(DeliveryCase{Ending::Close, Line::Idle},
                                         DeliveryCase{Ending::Close, Line::Busy},
                                         DeliveryCase{Ending::Close, Line::Busy, 3000},
                                         DeliveryCase{Ending::Destroy, Line::Idle},
                                         DeliveryCase{Ending::Destroy, Line::Busy},
                                         DeliveryCase{Ending::Destroy, Line::Busy, 3000}));

// What one process did to the line's descriptor, as strace shows it, one call a line.
QStringList callsOnTheLine(const QString &trace)
{
    const QStringList lines = trace.split(u'\n');
    const QRegularExpression commandWrite(QStringLiteral(R"(^\d+\s+write\((\d+), "kestrow:RSTOR", 13\))"));
    QString descriptor;
    QStringList calls;
    for (const QString &line : lines) {
        if (descriptor.isEmpty()) {
            if (const auto match = commandWrite.match(line); match.hasMatch())
                descriptor = match.captured(1);
            continue;
        }
        // Raw calls show the descriptor in hex.
        const QString hex = QStringLiteral("0x%1").arg(descriptor.toInt(), 0, 16);
        const QRegularExpression onIt(
            QStringLiteral(R"(^\d+\s+(\w+)\((?:%1|%2)(, (\w+))?)").arg(descriptor, hex));
        if (const auto match = onIt.match(line); match.hasMatch())
            calls.append(match.captured(1) +
                         (match.captured(3).isEmpty() ? QString() : u' ' + match.captured(3)));
    }
    return calls;
}

class MSCommDrainOrder : public MSCommOnPty, public testing::WithParamInterface<const char *> {};

// A pty never holds output, so the wait for the kernel's queue shows only in the order of calls:
// the drain must come before the close puts the line's old settings back.
TEST_P(MSCommDrainOrder, drainsTheKernelQueueBeforeTheOldSettingsAreRestored)
{
    if (QStandardPaths::findExecutable("strace").isEmpty())
        GTEST_SKIP() << "strace is not installed";
    QTemporaryDir scratch;
    const QString trace = scratch.filePath("trace");
    QProcess probe;
    // The leak checker of the sanitizer build cannot run under ptrace.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":detect_leaks=0");
    probe.setProcessEnvironment(environment);
    // Raw ioctl numbers: strace's names for them are ambiguous (TCSETS reads as SNDCTL_TMR_START).
    probe.start("strace", {"-f", "-qq", "-e", "trace=write,ioctl,close", "-e", "raw=ioctl", "-o", trace,
                           OPEN_PROBE_PATH, m_line.deviceDir(), m_line.sysfsDir(), GetParam()});
    ASSERT_TRUE(probe.waitForFinished(20000));
    ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    EXPECT_EQ(m_line.read(kCommand.size()), kCommand);

    QFile file(trace);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList calls = callsOnTheLine(QString::fromLocal8Bit(file.readAll()));
    const auto ioctl = [](unsigned long request) { return QStringLiteral("ioctl 0x%1").arg(request, 0, 16); };
    const auto drain = calls.indexOf(ioctl(TCSBRK));
    // TCSETS2, which needs the kernel's own termios2 to be named here.
    constexpr unsigned long kSetTermios2 = 0x402c542b;
    const auto restore = calls.indexOf(ioctl(kSetTermios2));
    const auto close = calls.indexOf("close");
    EXPECT_GE(calls.indexOf(ioctl(TIOCOUTQ)), 0) << calls.join(", ").toStdString();
    EXPECT_GE(drain, 0) << calls.join(", ").toStdString();
    EXPECT_LT(drain, restore) << calls.join(", ").toStdString();
    EXPECT_LT(restore, close) << calls.join(", ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Endings, MSCommDrainOrder, testing::Values("close", "destroy"));

struct FailedOpen {
    const char *name;
    qint16 number;
    const char *settings;
    const char *reason;
};

class MSCommFailedOpen : public MSCommOnPty, public testing::WithParamInterface<FailedOpen> {};

// Refused before the open, or closed again at once because the pty cannot carry the frame: either
// way nothing goes out, the line keeps its old settings and is free for the next open.
TEST_P(MSCommFailedOpen, failsSendsNothingAndLeavesTheLineAsItWas)
{
    const termios before = m_line.lineTermios();
    const auto port = makePort();
    EXPECT_FALSE(openWith(*port, GetParam().number, GetParam().settings));
    EXPECT_EQ(port->portOpen(), false);
    EXPECT_EQ(port->lastError(), QString(GetParam().reason).replace("{line}", m_line.devicePath()));
    EXPECT_TRUE(sameTermios(before, m_line.lineTermios())) << "the line keeps its old settings";
    sendRestoreCommand(*port);
    EXPECT_EQ(m_line.read(1, std::chrono::milliseconds(50)), QByteArray()) << "a closed port sends nothing";
    const auto again = makePort();
    EXPECT_TRUE(openWith(*again, 1, "115200,n,8,1"))
        << "the line is free: " << again->lastError().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Refused, MSCommFailedOpen,
    testing::Values(
        FailedOpen{"portZero", 0, "115200,n,8,1", "Com0: there is no such port"},
        FailedOpen{"negativePort", -4, "115200,n,8,1", "Com-4: there is no such port"},
        FailedOpen{"noDeviceBehindTheNumber", 2, "115200,n,8,1", "Com2: no serial device — Com1 is {line}"},
        FailedOpen{"refusedSettings", 1, "115200,x,8,1", "settings refused: parity must be n, e, o, m or s"},
        FailedOpen{"zeroBaud", 1, "0,n,8,1",
                   "settings refused: the baud rate must be a whole number from 50 to 4000000"},
        // A pty carries any rate and stop bits, but only 8 data bits without parity.
        FailedOpen{"oddParity7Bits", 1, "12345,o,7,2",
                   "the line cannot carry 7 data bits with odd parity (it set 8 data bits, no parity)"},
        FailedOpen{"evenParity7Bits", 1, "9600,e,7,1",
                   "the line cannot carry 7 data bits with even parity (it set 8 data bits, no parity)"},
        FailedOpen{"noParity7Bits", 1, "9600,n,7,1",
                   "the line cannot carry 7 data bits, no parity (it set 8 data bits, no parity)"},
        FailedOpen{"markParity8Bits", 1, "115200,m,8,1",
                   "the line cannot carry 8 data bits with mark parity (it set 8 data bits, no parity)"}),
    [](const testing::TestParamInfo<FailedOpen> &info) { return info.param.name; });

TEST_F(MSCommOnPty, portObjectWithNoSettingsWritten_opensWithTheDefaultText)
{
    const auto port = makePort();
    ASSERT_TRUE(port->setCommPort(1));
    ASSERT_TRUE(openwait::open(*port)) << port->lastError().toStdString();
    EXPECT_EQ(port->appliedSettings(), *parseSettings(linesettings::kDefaultText).settings);
    const termios line = m_line.lineTermios();
    EXPECT_EQ(cfgetospeed(&line), speed_t(B115200));
}

TEST_F(MSCommOnPty, deviceLinkedAfterThePortObjectWasMade_stillOpens)
{
    const PtyLine later;
    ASSERT_TRUE(QFile::remove(m_line.devicePath()));
    const auto port = makePort();
    ASSERT_TRUE(QFile::link(later.slaveName(), m_line.devicePath()));
    ASSERT_TRUE(openWith(*port, 1, "115200,n,8,1")) << port->lastError().toStdString();
    sendRestoreCommand(*port);
    EXPECT_EQ(later.read(kCommand.size()), kCommand);
}

TEST_F(MSCommOnPty, refusedTextAfterAGoodOne_doesNotOpenWithTheOldParameters)
{
    const auto port = makePort();
    ASSERT_TRUE(port->setSettings("9600,n,8,1"));
    EXPECT_FALSE(port->setSettings("115200,n,8"));
    (void)port->setCommPort(1);
    EXPECT_FALSE(port->setPortOpen(true));
    EXPECT_EQ(port->portOpen(), false);
}

TEST_F(MSCommOnPty, outputOnAClosedPort_failsAndSaysSo)
{
    const auto port = makePort();
    EXPECT_FALSE(port->setOutput("kestrow:RSTOR"));
    EXPECT_TRUE(port->lastError().contains("not open"));
    EXPECT_FALSE(port->setPortOpen(false));
}

// The open port's device keeps its number; once closed, it is an ordinary device again.
TEST_F(MSCommOnPty, openAndCloseCom1ThenOpenCom2_movesNoNumber)
{
    const PtyLine second;
    ASSERT_TRUE(QFile::link(second.slaveName(), m_line.deviceDir() + "/ttyUSB1"));
    const auto port = makePort();
    ASSERT_TRUE(openWith(*port, 1, "115200,n,8,1")) << port->lastError().toStdString();
    ASSERT_TRUE(port->setPortOpen(false));
    ASSERT_TRUE(openWith(*port, 2, "115200,n,8,1")) << port->lastError().toStdString();
    sendRestoreCommand(*port);
    EXPECT_EQ(second.read(kCommand.size()), kCommand);
    ASSERT_TRUE(port->setPortOpen(false));
    ASSERT_TRUE(openWith(*port, 1, "115200,n,8,1")) << port->lastError().toStdString();
    sendRestoreCommand(*port);
    EXPECT_EQ(m_line.read(kCommand.size()), kCommand) << "Com1 is still the first device";
    EXPECT_EQ(second.read(1, std::chrono::milliseconds(100)), QByteArray());
}

TEST_F(MSCommOnPty, choosingAnotherPortWhileOpen_isRefused)
{
    const auto port = makePort();
    ASSERT_TRUE(openWith(*port, 1, "115200,n,8,1"));
    EXPECT_FALSE(port->setCommPort(2));
    EXPECT_FALSE(port->setPortOpen(true));
    EXPECT_EQ(port->portOpen(), true);
}

TEST_F(MSCommOnPty, whileOpen_flockProgramsSeeTheLineBusyAndUucpProgramsSeeItsPid)
{
    if (QStandardPaths::findExecutable("flock").isEmpty())
        GTEST_SKIP() << "flock is not installed";
    const auto port = makePort();
    ASSERT_TRUE(openWith(*port, 1, "115200,n,8,1"));
    QProcess flock;
    flock.start("flock", {"--nonblock", "--conflict-exit-code", "3", m_line.slaveName(), "true"});
    ASSERT_TRUE(flock.waitForFinished(10000));
    EXPECT_EQ(flock.exitCode(), 3) << "the line's flock is taken";

    QFile lock(QStringLiteral("/run/lock/") + lockfiles::nameFor(m_line.devicePath()));
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
    EXPECT_EQ(lock.readLine().trimmed().toLongLong(), QCoreApplication::applicationPid());
}

TEST_F(MSCommOnPty, whileOpen_anotherUsersOpenOfTheLineIsRefusedAsBusy)
{
    if (const QString why = whyNoOtherUser(privatelock::isRealRoot()); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // A pty slave is root's alone: without this the other user's open fails on permission.
    ASSERT_EQ(::chmod(m_line.slaveName().toLocal8Bit().constData(), 0666), 0);
    const QStringList attempt{m_line.slaveName()};
    ASSERT_EQ(runAsNobody(OPEN_ATTEMPT_PATH, attempt).trimmed(), "opened");

    const auto port = makePort();
    ASSERT_TRUE(openWith(*port, 1, "115200,n,8,1"));
    EXPECT_EQ(runAsNobody(OPEN_ATTEMPT_PATH, attempt).trimmed(), "EBUSY");
    ASSERT_TRUE(port->setPortOpen(false));
    EXPECT_EQ(runAsNobody(OPEN_ATTEMPT_PATH, attempt).trimmed(), "opened") << "the hold ends with the close";
}

} // namespace

namespace {

// An open under way has set nothing on the line yet: the frame comes only once the look for
// other holders has ended. An ending meanwhile, as on a signal, leaves the line as it was.
TEST_F(MSCommOnPty, portGoneWhileItsOpenLooks_leavesTheLineAsItWas)
{
    const termios before = m_line.lineTermios();
    auto port = makePort();
    ASSERT_TRUE(port->setCommPort(1));
    ASSERT_TRUE(port->setSettings(QStringLiteral("9600,n,8,2")));
    ASSERT_TRUE(port->setPortOpen(true)) << port->lastError().toStdString();
    ASSERT_EQ(port->state(), MSComm::State::Opening);
    EXPECT_TRUE(sameTermios(before, m_line.lineTermios()))
        << "a setting reached the line before the look ended";

    port.reset();
    // The lock goes last, once the line's close has returned.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !QFile::exists(QStringLiteral("/run/lock/") + lockfiles::nameFor(m_line.devicePath()));
        },
        10000));
    EXPECT_TRUE(sameTermios(before, m_line.lineTermios()));
    EXPECT_EQ(exclusiveMode(m_line.slaveName()), false);
}

} // namespace
