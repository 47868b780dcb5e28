#include "handlers/restorecommand.h"
#include "mscomm_fixture.h"
#include "portholder.h"
#include "qtprinting.h"
#include "withoutsysadmin.h"

#include <QFile>

namespace {

using ReturnInExclusiveMode = MSCommOnPty;

// The device returns while another program has it in exclusive mode, which refuses an ordinary
// user's open with EBUSY and root's never: the window's thread, where the port opens, runs
// without CAP_SYS_ADMIN. No search names that program, yet its close is seen and the reopen is
// tried again then, long before the bound.
TEST_F(ReturnInExclusiveMode, refusedReopen_isTriedAgainWhenThatProgramCloses)
{
    const auto port = makePort();
    port->setReturnBound(std::chrono::hours(1));
    ASSERT_TRUE(openWith(*port, 1, QStringLiteral("115200,n,8,1"))) << port->lastError().toStdString();
    m_line.unplug();
    ASSERT_TRUE(QTest::qWaitFor([&] { return port->absence().has_value(); }, 10000));

    const PtyLine replugged;
    // Another Qt program, which clears exclusive mode as it closes: a pty keeps the mode past the
    // last close of its slave, as no real line does.
    auto holder = std::make_unique<PortHolder>(replugged.slaveName());
    ASSERT_TRUE(holder->holds());
    const WithoutSysAdmin ordinary;
    ASSERT_TRUE(ordinary.isLowered());
    ASSERT_TRUE(QFile::link(replugged.slaveName(), m_line.devicePath()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return port->state() == MSComm::State::BackRefused; }, 10000))
        << port->absence().value_or("").toStdString();
    EXPECT_EQ(port->absence(), m_line.devicePath() + " is back but could not be opened again (" +
                                   m_line.devicePath() +
                                   " is in use by another program); the port tries again when it changes");

    holder.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return port->state() == MSComm::State::Open; }, 10000))
        << port->absence().value_or("").toStdString();
    sendRestoreCommand(*port);
    EXPECT_EQ(replugged.read(kCommand.size()), kCommand);
}

} // namespace
