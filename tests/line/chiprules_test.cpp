#include "handlers/restorecommand.h"
#include "mscomm_fixture.h"
#include "ptyline.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// The pty as a ch341 adapter: sysfs links its tty's device to the ch341 driver, whose read-back
// reports the rate asked, not the one its chip runs.
class MSCommOnCh341 : public MSCommOnPty {
protected:
    void SetUp() override
    {
        MSCommOnPty::SetUp();
        if (IsSkipped())
            return;
        const QDir sysfs(m_line.sysfsDir());
        ASSERT_TRUE(sysfs.mkpath(QStringLiteral("bus/usb-serial/drivers/ch341-uart")));
        ASSERT_TRUE(sysfs.mkpath(QStringLiteral("class/tty/ttyUSB0/device")));
        ASSERT_TRUE(QFile::link(sysfs.filePath(QStringLiteral("bus/usb-serial/drivers/ch341-uart")),
                                sysfs.filePath(QStringLiteral("class/tty/ttyUSB0/device/driver"))));
    }
};

struct Ch341Open {
    const char *name;
    const char *settings;
    // Empty where the open succeeds.
    const char *reason = "";
};

void PrintTo(const Ch341Open &c, std::ostream *out)
{
    *out << c.settings;
}

class MSCommCh341Rates : public MSCommOnCh341, public testing::WithParamInterface<Ch341Open> {};

TEST_P(MSCommCh341Rates, opensOnlyWhereTheChipRunsTheTypedRate)
{
    const termios before = m_line.lineTermios();
    const auto port = makePort();
    const bool opened = openWith(*port, 1, GetParam().settings);
    const QString reason = port->lastError();
    sendRestoreCommand(*port);
    if (*GetParam().reason == '\0') {
        ASSERT_TRUE(opened) << reason.toStdString();
        EXPECT_EQ(m_line.read(kCommand.size()), kCommand);
        return;
    }
    EXPECT_FALSE(opened);
    EXPECT_EQ(reason, QString::fromUtf8(GetParam().reason));
    EXPECT_TRUE(sameTermios(before, m_line.lineTermios())) << "the line keeps its old settings";
    EXPECT_EQ(m_line.read(1, std::chrono::milliseconds(50)), QByteArray()) << "nothing is sent";
}

INSTANTIATE_TEST_SUITE_P(
    Rates, MSCommCh341Rates,
    testing::Values(
        Ch341Open{.name = "measured115200", .settings = "115200,n,8,1"},
        Ch341Open{.name = "highest3000000", .settings = "3000000,n,8,1"},
        Ch341Open{.name = "runsAt2000000",
                  .settings = "2500000,n,8,1",
                  .reason = "the line cannot carry 2500000 baud (the adapter would run at 2000000 baud)"},
        Ch341Open{.name = "clampedTo3000000",
                  .settings = "4000000,n,8,1",
                  .reason = "the line cannot carry 4000000 baud (the adapter would run at 3000000 baud)"}),
    [](const testing::TestParamInfo<Ch341Open> &info) { return info.param.name; });

} // namespace
