#include "formmain_fixture.h"
#include "portholder.h"

#include <sys/resource.h>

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

class DeviceReturn : public FormMainOnPty {
protected:
    // The processor time the tool spends while nothing is asked of it for a second.
    std::chrono::microseconds cpuTimeWhileIdle()
    {
        const auto before = cpuTime();
        runUndisturbed(std::chrono::seconds(1));
        return cpuTime() - before;
    }
};

// A port opened for reading as well would spin on the hung-up line, with or without a click.
// The window keeps showing the port open, and the returning device takes the next click.
TEST_F(DeviceReturn, deviceGoneWhileOpen_staysIdleShowsThePortOpenAndTheReturningDeviceTakesTheNextClick)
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
TEST_F(DeviceReturn, deviceTalksWhileOpen_theToolStaysIdleAndStillSends)
{
    click(openCom());
    ASSERT_TRUE(portOpen());
    ASSERT_TRUE(m_line.write(QByteArray(4096, 'x')));
    EXPECT_LT(cpuTimeWhileIdle(), std::chrono::milliseconds(100));
    click(restore());
    EXPECT_EQ(m_line.read(13), QByteArray("kestrow:RSTOR"));
}

class SharedLineInTheWindow : public FormMainOnPty {
protected:
    void SetUp() override
    {
        FormMainOnPty::SetUp();
        if (!IsSkipped() && !privatelock::isRealRoot())
            GTEST_SKIP() << "only real root opens a line in another program's exclusive mode";
    }
};

// Another program opens the open line, as a root program may whatever the tool's hold: the click
// sends nothing and shows no box, and the selector says why until the other closes it.
TEST_F(SharedLineInTheWindow, anotherProgramHasTheLineOpenToo_theSelectorSaysWhyAndTheClickSendsNothing)
{
    click(openCom());
    ASSERT_TRUE(portOpen());
    const QString entry = selector()->toolTip();
    auto other = std::make_unique<PortHolder>(QStringList{PORT_HOLDER_PATH, "open", m_line.slaveName()});
    ASSERT_TRUE(other->holds()) << "the suite's root opens a line in exclusive mode";
    const QString shared =
        "another program has " + m_line.devicePath() + " open too; the port sends nothing until it closes it";
    ASSERT_TRUE(QTest::qWaitFor([&] { return selector()->toolTip().startsWith(shared); }, 10000))
        << selector()->toolTip().toStdString();
    EXPECT_EQ(selector()->toolTip(), QStringList({shared, entry}).join(u'\n').trimmed());
    EXPECT_TRUE(selector()->accessibleDescription().contains(shared));

    click(restore());
    EXPECT_EQ(m_line.read(1, std::chrono::milliseconds(300)), QByteArray());
    EXPECT_EQ(openCom()->text(), "OFF") << "the port stays open";

    other.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return selector()->toolTip() == entry; }, 10000))
        << selector()->toolTip().toStdString();
    click(restore());
    EXPECT_EQ(m_line.read(14, std::chrono::milliseconds(500)), QByteArray("kestrow:RSTOR"))
        << "the command of the click after the close, and nothing of the click before it";
}

} // namespace
