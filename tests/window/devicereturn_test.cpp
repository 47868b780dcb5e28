#include "formmain_fixture.h"
#include "portholder.h"

#include <utility>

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

    // Opens the port and pulls its line out; once the port knows that the device is away.
    void openThenUnplug()
    {
        click(openCom());
        ASSERT_TRUE(portOpen());
        m_line.unplug();
        ASSERT_TRUE(QTest::qWaitFor([&] { return port()->state() == MSComm::State::Away; }, 10000));
    }

    // Clicks the buttons, 'r' the restore button and 'o' the open button, the moment the port
    // begins to reopen its device, once. The reopen's end comes through the event loop, so the
    // clicks land inside the reopen for certain.
    void clickOnceTheReopenBegins(const char *clicks)
    {
        QObject::connect(port(), &MSComm::absenceChanged, m_window.get(), [this, clicks]() mutable {
            if (clicks == nullptr || port()->state() != MSComm::State::Reopening)
                return;
            for (const char *button = std::exchange(clicks, nullptr); *button != '\0'; ++button)
                QTest::mouseClick(*button == 'r' ? restore() : openCom(), Qt::LeftButton);
        });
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

// What the user clicks while the port reopens the returning device, and what the line then gets.
struct ClicksWhileReopening {
    const char *name;
    const char *clicks;
    QByteArray sent;
    bool openAfterwards = true;
};

class ClicksDuringTheReopen : public DeviceReturn,
                              public testing::WithParamInterface<ClicksWhileReopening> {};

// Each click waits for the reopen, as it waits for the user's open, and then takes its turn.
TEST_P(ClicksDuringTheReopen, waitForTheReopenThenReachTheLineInOrder)
{
    const ClicksWhileReopening &row = GetParam();
    ASSERT_NO_FATAL_FAILURE(openThenUnplug());
    clickOnceTheReopenBegins(row.clicks);

    PtyLine replugged;
    ASSERT_TRUE(QFile::link(replugged.slaveName(), m_line.devicePath()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return port()->state() == MSComm::State::Open || port()->state() == MSComm::State::Closed; },
        10000));
    EXPECT_EQ(replugged.read(row.sent.size() + 1, std::chrono::milliseconds(500)), row.sent);
    EXPECT_EQ(portOpen(), row.openAfterwards);
    EXPECT_EQ(openCom()->text(), row.openAfterwards ? "OFF" : "ON");
}

const ClicksWhileReopening kClicksWhileReopening[] = {
    {.name = "oneRestore", .clicks = "r", .sent = "kestrow:RSTOR"},
    {.name = "twoRestores", .clicks = "rr", .sent = "kestrow:RSTORkestrow:RSTOR"},
    {.name = "restoreThenClose_sendsThenCloses",
     .clicks = "ro",
     .sent = "kestrow:RSTOR",
     .openAfterwards = false},
};

INSTANTIATE_TEST_SUITE_P(Clicks, ClicksDuringTheReopen, testing::ValuesIn(kClicksWhileReopening),
                         [](const testing::TestParamInfo<ClicksWhileReopening> &info) {
                             return info.param.name;
                         });

// A reopen refused by another program that has the line drops the restores that waited for it,
// with no box; once the program has closed the line, the port has it and nothing of them goes out.
TEST_F(DeviceReturn, restoresWaitingForARefusedReopen_areDroppedWithNoBox)
{
    ASSERT_NO_FATAL_FAILURE(openThenUnplug());
    clickOnceTheReopenBegins("rr");

    PtyLine replugged;
    auto holder = std::make_unique<PortHolder>(QStringList{PORT_HOLDER_PATH, "open", replugged.slaveName()});
    ASSERT_TRUE(holder->holds());
    ASSERT_TRUE(QFile::link(replugged.slaveName(), m_line.devicePath()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return port()->state() == MSComm::State::BackRefused; }, 10000));
    holder.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return port()->state() == MSComm::State::Open; }, 10000));
    EXPECT_EQ(replugged.read(1, std::chrono::milliseconds(300)), QByteArray());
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
