#include "line/lineopening.h"
#include "line/otheropens.h"
#include "line/ownhold.h"
#include "privatelock.h"
#include "ptyline.h"
#include "qtprinting.h"
#include "system/lockfiles.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Another program's descriptor on the line, opened as such a program would, outside any hold.
class OtherDescriptor {
public:
    explicit OtherDescriptor(const QString &path)
        : m_descriptor(::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
    }
    ~OtherDescriptor() { close(); }
    OtherDescriptor(const OtherDescriptor &) = delete;
    OtherDescriptor &operator=(const OtherDescriptor &) = delete;

    bool isOpen() const { return m_descriptor >= 0; }
    void close()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = -1;
    }

private:
    int m_descriptor;
};

class OtherOpensOnPty : public testing::Test {
protected:
    void SetUp() override
    {
        if (!privatelock::isPrivate())
            GTEST_SKIP() << privatelock::whyNot().toStdString();
        ASSERT_TRUE(m_line.isValid());
        // On the device directory's link, as the port watches it: the watch is on the node behind.
        ASSERT_TRUE(m_opens.watch(m_line.devicePath())) << std::strerror(m_opens.watchError());
    }

    // A hold's close runs on a thread of its own; this waits until it has returned.
    bool closeReturned() const
    {
        return QTest::qWaitFor([&] { return !OwnHold::isClosing(m_line.devicePath()); }, 10000);
    }

    PtyLine m_line;
    OtherOpens m_opens;
    QSignalSpy m_sharing{&m_opens, &OtherOpens::sharingChanged};
    QSignalSpy m_closed{&m_opens, &OtherOpens::otherClosed};
};

// Read between the two opens, as the window's loop reads them as they come: the kernel merges
// an open into one before it that nobody has read.
TEST_F(OtherOpensOnPty, opensOfAnotherProgram_countUntilEachCloses)
{
    OtherDescriptor first(m_line.slaveName());
    EXPECT_EQ(m_opens.count(), 1);
    OtherDescriptor second(m_line.devicePath());
    ASSERT_TRUE(first.isOpen() && second.isOpen());
    EXPECT_EQ(m_opens.count(), 2);
    EXPECT_EQ(m_sharing.count(), 1) << "told once, when the line became shared";

    first.close();
    EXPECT_EQ(m_opens.count(), 1);
    EXPECT_EQ(m_closed.count(), 1);
    second.close();
    EXPECT_EQ(m_opens.count(), 0);
    EXPECT_EQ(m_closed.count(), 2);
    EXPECT_EQ(m_sharing.count(), 2) << "and again when it was free";
}

// The hold opens the line, and lets it go again, as the port's open, close and reopen do.
TEST_F(OtherOpensOnPty, theToolsOwnOpensAndCloses_countNothing)
{
    for (int round = 0; round < 3; ++round) {
        OwnHold::Taking taking = OwnHold::take(m_line.devicePath());
        ASSERT_TRUE(taking.hold) << taking.reason().toStdString();
        EXPECT_EQ(m_opens.count(), 0) << "round " << round;
        taking.hold.reset();
        ASSERT_TRUE(closeReturned());
        EXPECT_EQ(m_opens.count(), 0) << "round " << round;
    }
    EXPECT_EQ(m_closed.count(), 0) << "no close of the tool's own is another program's";

    OwnHold::Taking taking = OwnHold::take(m_line.devicePath());
    ASSERT_TRUE(taking.hold);
    OtherDescriptor other(m_line.slaveName());
    ASSERT_TRUE(other.isOpen()) << "root opens a line in exclusive mode";
    taking.hold.reset();
    ASSERT_TRUE(closeReturned());
    EXPECT_EQ(m_opens.count(), 1) << "the tool's close leaves the other's open counted";
    EXPECT_EQ(m_closed.count(), 0);
}

// An open from before the watch is the look for holders' to find; its close counts nothing, and
// the next open counts from zero.
TEST_F(OtherOpensOnPty, closeOfAnOpenFromBeforeTheWatch_leavesTheCountAtZero)
{
    OtherDescriptor before(m_line.slaveName());
    OtherOpens opens;
    ASSERT_TRUE(opens.watch(m_line.devicePath()));
    QSignalSpy closed(&opens, &OtherOpens::otherClosed);
    before.close();
    EXPECT_EQ(opens.count(), 0);
    EXPECT_EQ(closed.count(), 1) << "a return that such a program refused learns of it";
    const OtherDescriptor after(m_line.slaveName());
    EXPECT_EQ(opens.count(), 1);
}

// The count is a lower bound: after another program's open and close, a zero is trusted only
// once a search that began after the last event has found nobody.
TEST_F(OtherOpensOnPty, anotherProgramsOpenAndClose_zeroIsTrustedOnlyAfterALaterSearch)
{
    QSignalSpy searchNeeded(&m_opens, &OtherOpens::searchNeeded);
    EXPECT_TRUE(m_opens.zeroIsTrusted());
    OtherDescriptor other(m_line.slaveName());
    other.close();
    EXPECT_EQ(m_opens.count(), 0);
    EXPECT_FALSE(m_opens.zeroIsTrusted());
    EXPECT_EQ(searchNeeded.count(), 1);

    const quint64 early = m_opens.searchBegins();
    OtherDescriptor during(m_line.slaveName());
    during.close();
    EXPECT_FALSE(m_opens.searchFoundNobody(early)) << "an open and a close came while it ran";
    const quint64 late = m_opens.searchBegins();
    EXPECT_TRUE(m_opens.searchFoundNobody(late));
    EXPECT_TRUE(m_opens.zeroIsTrusted());
}

TEST_F(OtherOpensOnPty, eventsAreReadAsTheyComeWithoutBeingAskedFor)
{
    const OtherDescriptor other(m_line.slaveName());
    ASSERT_TRUE(m_sharing.wait(5000));
    EXPECT_EQ(m_opens.lastCount(), 1);
}

// The port's one watch moves to the node of each open: the count starts again from zero there,
// and what the node before tells no longer counts.
TEST_F(OtherOpensOnPty, watchMovedToAnotherNode_countsThatNodeAloneFromZero)
{
    OtherDescriptor before(m_line.slaveName());
    ASSERT_EQ(m_opens.count(), 1);
    const PtyLine next;
    ASSERT_TRUE(m_opens.watch(next.devicePath()));
    EXPECT_EQ(m_opens.count(), 0);
    const OtherDescriptor again(m_line.slaveName());
    before.close();
    EXPECT_EQ(m_opens.count(), 0);
    EXPECT_EQ(m_closed.count(), 0);
    const OtherDescriptor onNext(next.slaveName());
    EXPECT_EQ(m_opens.count(), 1);

    m_opens.unwatch();
    EXPECT_FALSE(m_opens.isWatching());
    EXPECT_EQ(m_opens.count(), 0);
}

// Without the watch, another program's open would go unseen: the open is refused before any
// hold is taken, and says why.
TEST_F(OtherOpensOnPty, noDescriptorLeftForTheWatch_theOpenIsRefusedAndSaysWhy)
{
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit none = before;
    none.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    auto opens = std::make_unique<OtherOpens>();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    EXPECT_EQ(opens->watchError(), EMFILE);

    const std::unique_ptr<LineOpening> opening =
        LineOpening::start(m_line.devicePath(), *parseSettings(linesettings::kDefaultText).settings, *opens);
    ASSERT_TRUE(opening->hasEnded());
    EXPECT_EQ(opening->takeLine(), nullptr);
    EXPECT_EQ(opening->reason(),
              m_line.devicePath() + " was not opened: its opens and closes could not be watched (" +
                  std::strerror(EMFILE) + "), so another program's open of the line would not be known");
    EXPECT_FALSE(QFile::exists("/run/lock/" + lockfiles::nameFor(m_line.devicePath())));
    EXPECT_EQ(exclusiveMode(m_line.slaveName()), false);
}

TEST(OtherOpens, nodeThatCannotBeWatched_countsNothingAndSaysWhy)
{
    OtherOpens opens;
    EXPECT_FALSE(opens.watch(QStringLiteral("/nonexistent/ttyUSB0")));
    EXPECT_FALSE(opens.isWatching());
    EXPECT_EQ(opens.watchError(), ENOENT);
    EXPECT_EQ(opens.count(), 0);
}

} // namespace
