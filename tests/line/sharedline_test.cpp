#include "handlers/restorecommand.h"
#include "mscomm_fixture.h"
#include "portholder.h"
#include "qtprinting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

using std::chrono::milliseconds;

// Another program opens the line after the tool, as a root program may whatever the tool's hold,
// and takes no lock and no flock, as ModemManager does.
class SharedLine : public MSCommOnPty {
protected:
    void SetUp() override
    {
        MSCommOnPty::SetUp();
        if (!IsSkipped() && !privatelock::isRealRoot())
            GTEST_SKIP() << "only real root opens a line in another program's exclusive mode";
    }

    std::unique_ptr<PortHolder> openAsAnotherProgram(const QString &node) const
    {
        auto other = std::make_unique<PortHolder>(QStringList{PORT_HOLDER_PATH, "open", node});
        EXPECT_TRUE(other->holds()) << "the suite's root opens a line in exclusive mode";
        return other;
    }

    static bool waitForSharing(const MSComm &port, bool shared)
    {
        return QTest::qWaitFor([&] { return port.sharing().has_value() == shared; }, openwait::kDeadlineMs);
    }

    QString sharedText() const
    {
        return "another program has " + m_line.devicePath() +
               " open too; the port sends nothing until it closes it";
    }
};

TEST_F(SharedLine, anotherProgramOpensTheLineAfterTheTool_theClickSendsNothingUntilItCloses)
{
    const auto port = makePort();
    ASSERT_TRUE(openWith(*port, 1, "115200,n,8,1"));
    EXPECT_EQ(port->sharing(), std::nullopt);

    auto other = openAsAnotherProgram(m_line.slaveName());
    ASSERT_TRUE(other->holds());
    ASSERT_TRUE(waitForSharing(*port, true));
    EXPECT_EQ(port->sharing(), sharedText());
    EXPECT_FALSE(port->setOutput(kCommand));
    EXPECT_EQ(port->lastError(),
              "another program has " + m_line.devicePath() + " open too; nothing was sent");
    sendRestoreCommand(*port);
    EXPECT_EQ(port->bytesToWrite(), 0) << "nothing waits to go out later either";
    EXPECT_EQ(port->portOpen(), true) << "the port stays open";

    other.reset();
    ASSERT_TRUE(waitForSharing(*port, false));
    sendRestoreCommand(*port);
    EXPECT_EQ(m_line.read(kCommand.size() + 1, milliseconds(500)), kCommand)
        << "the command of the click after the close, and nothing of the clicks before it";
}

// Each write reads the watch itself: an open the event loop has not told of yet counts.
TEST_F(SharedLine, anotherProgramOpensJustBeforeTheClick_theClickSendsNothing)
{
    const auto port = makePort();
    ASSERT_TRUE(openWith(*port, 1, "115200,n,8,1"));
    const auto other = openAsAnotherProgram(m_line.devicePath());
    ASSERT_TRUE(other->holds());
    EXPECT_FALSE(port->setOutput(kCommand));
}

TEST_F(SharedLine, twoOtherPrograms_theLineIsFreeOnlyOnceBothHaveClosed)
{
    const auto port = makePort();
    ASSERT_TRUE(openWith(*port, 1, "115200,n,8,1"));
    auto first = openAsAnotherProgram(m_line.slaveName());
    ASSERT_TRUE(waitForSharing(*port, true));
    auto second = openAsAnotherProgram(m_line.slaveName());
    first.reset();
    EXPECT_FALSE(port->setOutput(kCommand)) << "the second has it still";
    second.reset();
    ASSERT_TRUE(waitForSharing(*port, false));
    EXPECT_TRUE(port->setOutput(kCommand));
    EXPECT_EQ(m_line.read(kCommand.size()), kCommand);
}

// The tool's own opens and closes of the line are not another program's: the open, the close,
// a refused open of a second port object and the open again.
TEST_F(SharedLine, theToolsOwnOpensClosesAndReopens_countNothing)
{
    const auto port = makePort();
    ASSERT_TRUE(openWith(*port, 1, "115200,n,8,1"));
    ASSERT_TRUE(port->setPortOpen(false));
    ASSERT_TRUE(openWith(*port, 1, "115200,n,8,1"));
    const auto second = makePort();
    EXPECT_FALSE(openWith(*second, 1, "115200,n,8,1"));
    EXPECT_EQ(port->sharing(), std::nullopt);
    EXPECT_TRUE(port->setOutput(kCommand)) << port->lastError().toStdString();
    EXPECT_EQ(m_line.read(kCommand.size()), kCommand);
}

} // namespace
