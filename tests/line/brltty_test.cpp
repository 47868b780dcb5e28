#include "asnobody.h"
#include "line/reasons.h"
#include "privatelock.h"
#include "qtprinting.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct BrlttyCase {
    const char *name;
    const char *interfaceDriver;
    // The program that runs throughout.
    const char *running;
    bool mentionsBrltty;
};

class NoDeviceBrlttyHint : public testing::TestWithParam<BrlttyCase> {};

// The serial logic runs in a PID namespace of its own, beside only the given program, so that
// nothing else on the machine counts. The sysfs tree says whether a USB interface is claimed
// through usbfs, as brltty and other programs that talk to USB devices directly claim them.
TEST_P(NoDeviceBrlttyHint, isGivenOnlyWhileBrlttyRunsAndAUsbInterfaceIsClaimed)
{
    if (!privatelock::isPrivate())
        GTEST_SKIP() << privatelock::whyNot().toStdString();
    QTemporaryDir root;
    const QString interface = root.filePath("sys/bus/usb/devices/1-1:1.0");
    ASSERT_TRUE(QDir().mkpath(root.filePath("dev")) && QDir().mkpath(interface));
    ASSERT_TRUE(QFile::link(QStringLiteral("../../../../bus/usb/drivers/") + GetParam().interfaceDriver,
                            interface + QStringLiteral("/driver")));
    ProgramCopies bin;
    const QString running = bin.copy(QStandardPaths::findExecutable("sleep"), GetParam().running);
    // The program runs until the probe, the namespace's first process, ends.
    const char *script = R"sh(
        program=$1
        shift
        "$program" 600 &
        until [ "$(cat /proc/$!/comm 2>/dev/null)" = "${program##*/}" ]; do :; done
        exec "$@"
    )sh";
    QProcess probe;
    probe.start("unshare", {"--pid", "--fork", "--kill-child", "--mount-proc", "sh", "-c", script, "sh",
                            running, OPEN_PROBE_PATH, root.filePath("dev"), root.filePath("sys")});
    ASSERT_TRUE(probe.waitForFinished(20000));
    const QStringList output = QString::fromLocal8Bit(probe.readAllStandardOutput()).split(u'\n');
    ASSERT_GE(output.size(), 3) << probe.readAllStandardError().toStdString();
    EXPECT_EQ(output[1], "Open Com Err");
    EXPECT_EQ(output[2], GetParam().mentionsBrltty ? reasons::noSerialDeviceBrltty("Com1")
                                                   : reasons::noSerialDevice("Com1"));
}

INSTANTIATE_TEST_SUITE_P(Interfaces, NoDeviceBrlttyHint,
                         testing::Values(BrlttyCase{"claimedThroughUsbfs", "usbfs", "brltty", true},
                                         BrlttyCase{"boundToASerialDriver", "ch341", "brltty", false},
                                         BrlttyCase{"claimedByAnotherProgram", "usbfs", "dfu-util", false}),
                         [](const testing::TestParamInfo<BrlttyCase> &info) { return info.param.name; });

} // namespace
