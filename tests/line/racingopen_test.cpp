#include "fakes.h"
#include "handlers/porttoggle.h"
#include "handlers/restorecommand.h"
#include "heldsearch.h"
#include "mscomm_fixture.h"
#include "portholder.h"
#include "qtprinting.h"
#include "system/lockfiles.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include <termios.h>

namespace {

using std::chrono::milliseconds;

// Another program opens the line while the tool searches for other holders, as a root program
// can despite the tool's exclusive mode, and sets a frame of its own. The search waits in the
// test's gate meanwhile: before its scan, where the scan then finds that program, or after it,
// where the scan has missed it.
struct Race {
    const char *name;
    heldsearch::Gate gate;
    // The second search runs only where the first found nobody.
    int searches;
};

class RacingOpen : public MSCommOnPty, public testing::WithParamInterface<Race> {
protected:
    void SetUp() override
    {
        MSCommOnPty::SetUp();
        if (!IsSkipped() && !privatelock::isRealRoot())
            GTEST_SKIP() << "only real root opens a line in another program's exclusive mode";
    }

    void TearDown() override { heldsearch::letThrough(); }

    // Holds the next search in the gate, lets `open` begin an open, and has another program open
    // `line` and set it to 9600 baud before the search goes on.
    std::unique_ptr<PortHolder> openDuringTheSearch(const PtyLine &line, const std::function<void()> &open)
    {
        heldsearch::arm(GetParam().gate);
        open();
        EXPECT_TRUE(QTest::qWaitFor([] { return heldsearch::isHeld(); }, 10000)) << "no search began";
        auto other =
            std::make_unique<PortHolder>(QStringList{PORT_HOLDER_PATH, "open-9600", line.slaveName()});
        EXPECT_TRUE(other->holds()) << "the suite's root opens a line in exclusive mode";
        heldsearch::letThrough();
        return other;
    }

    QString openedText(const QString &devicePath, qint64 pid) const
    {
        return devicePath + " was opened by portholder (pid " + QString::number(pid) +
               ") while it was being checked, so nothing was changed on the line; try again once that "
               "program has closed it";
    }

    bool lockExists() const
    {
        return QFile::exists(QStringLiteral("/run/lock/") + lockfiles::nameFor(m_line.devicePath()));
    }
};

TEST_P(RacingOpen, theClick_showsOpenComErrAndLeavesTheLineAsTheOtherProgramSetIt)
{
    const auto port = makePort();
    FakeWindow window;
    window.selected = 0;
    window.text = QStringLiteral("115200,n,8,1");
    bool ended = false;
    const auto other = openDuringTheSearch(m_line, [&] { togglePort(window, *port, [&] { ended = true; }); });
    ASSERT_TRUE(other->holds());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, openwait::kDeadlineMs));

    EXPECT_EQ(window.messages, QStringList{captions::kOpenFailed});
    EXPECT_EQ(window.details, QStringList{openedText(m_line.devicePath(), other->pid())});
    EXPECT_EQ(window.caption, captions::kOpenComAtStart);
    EXPECT_EQ(port->portOpen(), false);
    EXPECT_EQ(heldsearch::searchesEnded(), GetParam().searches);
    const termios line = m_line.lineTermios();
    EXPECT_EQ(cfgetospeed(&line), B9600) << "the tool set its frame, or put older settings back";
    EXPECT_FALSE(lockExists());
    EXPECT_EQ(exclusiveMode(m_line.slaveName()), false);
    sendRestoreCommand(*port);
    EXPECT_EQ(m_line.read(1, milliseconds(300)), QByteArray()) << "something was sent";
}

// The return of the port's device is refused the same way, and opens once that program closes.
TEST_P(RacingOpen, theReopenOfAReturningDevice_isRefusedAndOpensOnceThatProgramCloses)
{
    const auto port = makePort();
    ASSERT_TRUE(openWith(*port, 1, "115200,n,8,1"));
    m_line.unplug();
    ASSERT_TRUE(QTest::qWaitFor([&] { return port->absence().has_value(); }, 10000));
    const PtyLine replugged;
    auto other = openDuringTheSearch(
        replugged, [&] { ASSERT_TRUE(QFile::link(replugged.slaveName(), m_line.devicePath())); });
    ASSERT_TRUE(other->holds());
    ASSERT_TRUE(QTest::qWaitFor([&] { return port->absence().value_or("").contains("is back"); }, 10000));
    EXPECT_TRUE(port->absence()->contains(openedText(m_line.devicePath(), other->pid())))
        << port->absence()->toStdString();
    const termios line = replugged.lineTermios();
    EXPECT_EQ(cfgetospeed(&line), B9600);

    other.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !port->absence().has_value(); }, 10000))
        << port->absence().value_or("").toStdString();
    sendRestoreCommand(*port);
    EXPECT_EQ(replugged.read(kCommand.size()), kCommand);
}

const Race kRaces[] = {
    {.name = "beforeTheScan", .gate = heldsearch::Gate::BeforeTheScan, .searches = 1},
    {.name = "afterTheScan", .gate = heldsearch::Gate::AfterTheScan, .searches = 2},
};

INSTANTIATE_TEST_SUITE_P(Races, RacingOpen, testing::ValuesIn(kRaces),
                         [](const testing::TestParamInfo<Race> &info) { return info.param.name; });

} // namespace
