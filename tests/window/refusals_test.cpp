#include "asnobody.h"
#include "formmain_fixture.h"
#include "portholder.h"
#include "qtprinting.h"

#include <grp.h>
#include <sys/stat.h>

namespace {

using Refusals = FormMainOnPty;

enum class Level { Port, Window };

class HeldByAnotherProgram : public FormMainOnPty, public testing::WithParamInterface<Level> {
protected:
    // Tries the open at the given level and returns the reason it failed, or nothing.
    QString tryOpen()
    {
        if (GetParam() == Level::Port) {
            MSComm other(SystemRoots{m_line.deviceDir(), m_line.sysfsDir()});
            (void)other.setCommPort(1);
            return openwait::open(other) ? QString() : other.lastError();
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

TEST_F(Refusals, staleLockOfAKilledProgram_doesNotBlockTheNextOpen)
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
