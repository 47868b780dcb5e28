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
#include <optional>

#include <termios.h>

namespace {

using std::chrono::milliseconds;

// Another program opens the line while the tool opens it, as a root program can despite the
// tool's exclusive mode, and sets a frame of its own. The search waits in the test's gate
// meanwhile: before its scan, where the scan then finds that program, or after it, where the
// scan has missed it. Without a gate, the program opens the line once the search has ended and
// its count has been read, as the open checks its lock file just before the frame.
struct Race {
    const char *name;
    std::optional<heldsearch::Gate> gate;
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

    // Lets `open` begin an open, and has another program open `line` and set it to 9600 baud at
    // the row's moment: in the gate, with the search held there, or at the lock check.
    std::unique_ptr<PortHolder> openDuringTheOpen(const PtyLine &line, const std::function<void()> &open)
    {
        const auto openTheLine = [&line] {
            auto other =
                std::make_unique<PortHolder>(QStringList{PORT_HOLDER_PATH, "open-9600", line.slaveName()});
            EXPECT_TRUE(other->holds()) << "the suite's root opens a line in exclusive mode";
            return other;
        };
        if (!GetParam().gate) {
            std::unique_ptr<PortHolder> other;
            heldsearch::atTheLockCheck([&] { other = openTheLine(); });
            open();
            EXPECT_TRUE(QTest::qWaitFor([&] { return other != nullptr; }, 10000)) << "no lock check came";
            return other;
        }
        heldsearch::arm(*GetParam().gate);
        open();
        EXPECT_TRUE(QTest::qWaitFor([] { return heldsearch::isHeld(); }, 10000)) << "no search began";
        auto other = openTheLine();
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
    const auto other = openDuringTheOpen(m_line, [&] { togglePort(window, *port, [&] { ended = true; }); });
    ASSERT_TRUE(other && other->holds());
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
    auto other = openDuringTheOpen(
        replugged, [&] { ASSERT_TRUE(QFile::link(replugged.slaveName(), m_line.devicePath())); });
    ASSERT_TRUE(other && other->holds());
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
    {.name = "afterTheSearchBeforeTheFrame", .gate = std::nullopt, .searches = 2},
};

INSTANTIATE_TEST_SUITE_P(Races, RacingOpen, testing::ValuesIn(kRaces),
                         [](const testing::TestParamInfo<Race> &info) { return info.param.name; });

} // namespace
