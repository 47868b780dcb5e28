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
    // None for an interface without a driver.
    const char *interfaceDriver = nullptr;
    const char *interfaceClass = "ff";
    // The program that runs throughout.
    const char *running;
    bool mentionsBrltty = false;
};

class NoDeviceBrlttyHint : public testing::TestWithParam<BrlttyCase> {};

// The serial logic runs in a PID namespace of its own, beside only the given program, so that
// nothing else on the machine counts. The sysfs tree says whether a USB interface is claimed
// through usbfs, as brltty and other programs that talk to USB devices directly claim them, or
// left without a driver, as brltty leaves a USB serial chip's once its try has failed.
TEST_P(NoDeviceBrlttyHint, isGivenOnlyWhileBrlttyRunsAndAUsbInterfaceIsClaimedOrLeft)
{
    if (!privatelock::isPrivate())
        GTEST_SKIP() << privatelock::whyNot().toStdString();
    QTemporaryDir root;
    const QString interface = root.filePath("sys/bus/usb/devices/1-1:1.0");
    ASSERT_TRUE(QDir().mkpath(root.filePath("dev")) && QDir().mkpath(interface));
    if (GetParam().interfaceDriver) {
        ASSERT_TRUE(QFile::link(QStringLiteral("../../../../bus/usb/drivers/") + GetParam().interfaceDriver,
                                interface + QStringLiteral("/driver")));
    }
    QFile interfaceClass(interface + QStringLiteral("/bInterfaceClass"));
    ASSERT_TRUE(interfaceClass.open(QIODevice::WriteOnly));
    interfaceClass.write(QByteArray(GetParam().interfaceClass) + '\n');
    interfaceClass.close();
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

INSTANTIATE_TEST_SUITE_P(
    Interfaces, NoDeviceBrlttyHint,
    testing::Values(
        BrlttyCase{.name = "claimedThroughUsbfs",
                   .interfaceDriver = "usbfs",
                   .running = "brltty",
                   .mentionsBrltty = true},
        BrlttyCase{.name = "boundToASerialDriver", .interfaceDriver = "ch341", .running = "brltty"},
        BrlttyCase{.name = "claimedByAnotherProgram", .interfaceDriver = "usbfs", .running = "dfu-util"},
        BrlttyCase{.name = "vendorInterfaceLeftWithoutDriver", .running = "brltty", .mentionsBrltty = true},
        BrlttyCase{.name = "otherInterfaceWithoutDriver", .interfaceClass = "03", .running = "brltty"},
        BrlttyCase{.name = "leftWithoutDriverBesideAnotherProgram", .running = "dfu-util"}),
    [](const testing::TestParamInfo<BrlttyCase> &info) { return info.param.name; });

} // namespace
