#include "asnobody.h"
#include "formmain_fixture.h"
#include "portholder.h"

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

std::chrono::microseconds cpuTime()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto toMicros = [](const timeval &t) {
        return std::chrono::microseconds(t.tv_sec * 1000000LL + t.tv_usec);
    };
    return toMicros(usage.ru_utime) + toMicros(usage.ru_stime);
}

// The processor time the tool spends while nothing is asked of it for a second.
std::chrono::microseconds cpuTimeWhileIdle()
{
    const auto before = cpuTime();
    QTest::qWait(1000);
    return cpuTime() - before;
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

using Reliability = FormMainOnPty;

// A port opened for reading as well would spin on the hung-up line, with or without a click.
// The window keeps showing the port open, and the returning device takes the next click.
TEST_F(Reliability, deviceGoneWhileOpen_staysIdleShowsThePortOpenAndTheReturningDeviceTakesTheNextClick)
{
    click(openCom());
    ASSERT_TRUE(portOpen());
    m_line.unplug();

    EXPECT_LT(cpuTimeWhileIdle(), std::chrono::milliseconds(100))
        << "idle after the hang-up, before any click";
    click(restore());
    EXPECT_LT(cpuTimeWhileIdle(), std::chrono::milliseconds(100))
        << "idle after a restore on the hung-up line";
    EXPECT_TRUE(portOpen()) << "the port stays open until the user closes it";
    EXPECT_EQ(openCom()->text(), "OFF");
    EXPECT_TRUE(selector()->isLocked());
    EXPECT_EQ(selector()->toolTip(), m_line.devicePath() +
                                         " is gone; the port opens it again when it returns\n" +
                                         m_line.devicePath())
        << "its number stays with it while it is away";

    // The adapter comes back, as another pty behind the same name.
    PtyLine replugged;
    ASSERT_TRUE(QFile::link(replugged.slaveName(), m_line.devicePath()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return selector()->toolTip() == m_line.devicePath(); }, 10000));
    click(restore());
    EXPECT_EQ(replugged.read(14, std::chrono::milliseconds(500)), QByteArray("kestrow:RSTOR"))
        << "the command alone: the click while it was away sent nothing, then or later";
    EXPECT_EQ(openCom()->text(), "OFF");
}

// The tool reads nothing: what the device says is dropped as it comes, and unread input would
// wake the line's watch again and again.
TEST_F(Reliability, deviceTalksWhileOpen_theToolStaysIdleAndStillSends)
{
    click(openCom());
    ASSERT_TRUE(portOpen());
    ASSERT_TRUE(m_line.write(QByteArray(4096, 'x')));
    EXPECT_LT(cpuTimeWhileIdle(), std::chrono::milliseconds(100));
    click(restore());
    EXPECT_EQ(m_line.read(13), QByteArray("kestrow:RSTOR"));
}

enum class Level { Port, Window };

class HeldByAnotherProgram : public FormMainOnPty, public testing::WithParamInterface<Level> {
protected:
    // Tries the open at the given level and returns the reason it failed, or nothing.
    QString tryOpen()
    {
        if (GetParam() == Level::Port) {
            MSComm other(PortResolver(m_line.deviceDir(), m_line.sysfsDir()));
            (void)other.setCommPort(1);
            return other.setPortOpen(true) ? QString() : other.lastError();
        }
        const SeenBox box = clickExpectingBox(openCom());
        EXPECT_EQ(box.text, "Open Com Err");
        EXPECT_FALSE(portOpen());
        return box.detail;
    }
};

TEST_P(HeldByAnotherProgram, failsNamingTheHolderAndLeavesTheLineAlone)
{
    ProgramCopies bin;
    PortHolder holder({bin.copy(PORT_HOLDER_PATH, "minicom"), "open", m_line.devicePath()});
    ASSERT_TRUE(holder.holds());
    const termios held = m_line.lineTermios();
    const QString reason = tryOpen();
    EXPECT_EQ(reason,
              QStringLiteral("%1 is in use by minicom (pid %2)").arg(m_line.devicePath()).arg(holder.pid()));
    const termios after = m_line.lineTermios();
    EXPECT_TRUE(sameTermios(held, after));
    EXPECT_EQ(holder.process().state(), QProcess::Running);
}

INSTANTIATE_TEST_SUITE_P(Levels, HeldByAnotherProgram, testing::Values(Level::Port, Level::Window),
                         [](const testing::TestParamInfo<Level> &info) {
                             return info.param == Level::Port ? "portObject" : "window";
                         });

TEST_F(Reliability, staleLockOfAKilledProgram_doesNotBlockTheNextOpen)
{
    // A pty outlives its killed holder, and with it the exclusive mode that only root passes;
    // a real port's exclusive mode ends with its last close.
    if (!privatelock::isRealRoot())
        GTEST_SKIP() << "needs root: a pty keeps the exclusive mode of the killed holder";
    PortHolder holder(m_line.devicePath());
    ASSERT_TRUE(holder.holds());
    holder.process().kill();
    ASSERT_TRUE(holder.process().waitForFinished(5000));

    click(openCom());
    EXPECT_TRUE(portOpen()) << port()->lastError().toStdString();
    click(restore());
    EXPECT_EQ(m_line.read(13), QByteArray("kestrow:RSTOR"));
}

// The device node is as a serial device's is, the dialout group's, which the group database
// does not list nobody in. A row says whether nobody's login has the group all the same, and
// what the group may do.
struct Permission {
    const char *name;
    bool loginHasTheGroup;
    mode_t mode;
    const char *reason;
};

void PrintTo(const Permission &c, std::ostream *out)
{
    *out << c.name;
}

class PermissionDenied : public testing::TestWithParam<Permission> {};

TEST_P(PermissionDenied, anUnprivilegedUserGetsTheBoxSayingWhatToDo)
{
    if (!privatelock::isPrivate())
        GTEST_SKIP() << privatelock::whyNot().toStdString();
    if (const QString why = whyNoOtherUser(privatelock::isRealRoot()); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    PtyLine line;
    ASSERT_TRUE(line.isValid());
    // The user may see the device directory, but the pty slave is root's alone.
    for (const QString &path : {QFileInfo(line.deviceDir()).path(), line.deviceDir()})
        ::chmod(path.toLocal8Bit().constData(), 0755);
    const group *dialout = ::getgrnam("dialout");
    ASSERT_NE(dialout, nullptr) << "no dialout group";
    ASSERT_EQ(::chown(line.slaveName().toLocal8Bit().constData(), 0, dialout->gr_gid), 0);
    ::chmod(line.slaveName().toLocal8Bit().constData(), GetParam().mode);

    const QString groups = GetParam().loginHasTheGroup ? QString::number(dialout->gr_gid) : QString();
    const QStringList output =
        runAsNobody(OPEN_PROBE_PATH, {line.deviceDir(), line.sysfsDir()}, groups).split('\n');
    ASSERT_GE(output.size(), 3) << output.join('\n').toStdString();
    EXPECT_EQ(output[0], "closed");
    EXPECT_EQ(output[1], "Open Com Err");
    EXPECT_EQ(output[2], QStringLiteral("permission denied: %1 ").arg(line.devicePath()) + GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Groups, PermissionDenied,
    testing::Values(Permission{"notInTheGroup", false, 0660,
                               "belongs to group dialout; join it with `sudo usermod -aG dialout $USER`, "
                               "then log out and in"},
                    // Joining again would change nothing: the node does not let the group write.
                    Permission{"groupInTheLoginOnly", true, 0640,
                               "does not let its group dialout write to it"}),
    [](const testing::TestParamInfo<Permission> &info) { return info.param.name; });

TEST_F(Reliability, soak_tenThousandTogglesAndRestoresLeakNothingAndLoseNothing)
{
    constexpr int kRounds = 10000;
    constexpr int kWarmUp = 500;
    const QByteArray command("kestrow:RSTOR");
    // One deadline for the whole soak, and each round stops it at the first wrong byte.
    const QDeadlineTimer soakDeadline(std::chrono::minutes(3));
    const auto round = [&](int index) {
        click(openCom());
        click(restore());
        click(openCom());
        const auto left = std::chrono::milliseconds(std::max<qint64>(soakDeadline.remainingTime(), 0));
        ASSERT_EQ(
            m_line.read(command.size(), std::min<std::chrono::milliseconds>(left, std::chrono::seconds(5))),
            command)
            << "round " << index;
    };
    for (int i = 0; i < kWarmUp; ++i)
        ASSERT_NO_FATAL_FAILURE(round(i));
    const int descriptors = openDescriptors();
    const long resident = residentKiB();
    for (int i = kWarmUp; i < kRounds; ++i)
        ASSERT_NO_FATAL_FAILURE(round(i));

    EXPECT_EQ(m_line.read(1, std::chrono::milliseconds(100)), QByteArray()) << "nothing beyond the commands";
    EXPECT_LE(openDescriptors(), descriptors) << "a descriptor leaked";
#ifdef __SANITIZE_ADDRESS__
    // AddressSanitizer keeps freed memory in quarantine, so resident size says nothing here;
    // its leak checker covers this build instead.
    (void)resident;
#else
    EXPECT_LE(residentKiB() - resident, 1024L) << "resident memory grew";
#endif
    EXPECT_FALSE(portOpen());
}

TEST_F(Reliability, hundredClicksQueuedInOneTurn_deliverHundredWholeCommands)
{
    click(openCom());
    ASSERT_TRUE(portOpen());
    const QPointF centre = QRectF(restore()->rect()).center();
    for (int i = 0; i < 100; ++i) {
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QCoreApplication::postEvent(
                restore(), new QMouseEvent(type, centre, restore()->mapToGlobal(centre), Qt::LeftButton,
                                           type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                           Qt::NoModifier));
        }
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(m_line.read(1300), QByteArray("kestrow:RSTOR").repeated(100));
}

// The parser's own table covers the grammar; here one text per field shows the wiring.
class RefusedAtTheWindow : public FormMainOnPty, public testing::WithParamInterface<const char *> {};

TEST_P(RefusedAtTheWindow, showsTheBoxAndLeavesThePortClosed)
{
    settings()->clear();
    QTest::keyClicks(settings(), GetParam());
    ASSERT_EQ(settings()->text(), GetParam());
    const SeenBox box = clickExpectingBox(openCom());
    EXPECT_EQ(box.text, "Open Com Err");
    EXPECT_TRUE(box.detail.startsWith("settings refused: ")) << box.detail.toStdString();
    EXPECT_FALSE(portOpen());
    EXPECT_EQ(openCom()->text(), "打开串口");
}

INSTANTIATE_TEST_SUITE_P(OneFieldWrong, RefusedAtTheWindow,
                         testing::Values("115200,n,8", "0,n,8,1", "115200,x,8,1", "115200,n,9,1",
                                         "115200,n,8,3"));

} // namespace
