/*
 * Checks devicescan::present against made-up device and sysfs trees: which nodes count as ports,
 * in what order, and that nothing is remembered between calls.
 */
#include "devices/devicescan.h"
#include "devicetree.h"

namespace {

TEST_F(DeviceTree, countsUsbThenAcmThenUarts_eachInNumericOrder)
{
    // UART type 0 means no chip behind the node, so ttyS1 must be missing from the result.
    addTtyS(0, "4\n");
    addTtyS(1, "0\n");
    addTtyS(10, "4\n");
    addTtyS(2, "4\n");
    addDevice("ttyUSB10");
    addDevice("ttyUSB2");
    addDevice("ttyACM0");
    // A prefix with no number, or with letters after the number, is no port.
    addDevice("ttyUSB");
    addDevice("ttyUSB1x");
    addDevice("tty0");
    addDevice("ttyprintk");

    EXPECT_EQ(devicescan::present(roots()), QStringList({dev("ttyUSB2"), dev("ttyUSB10"), dev("ttyACM0"),
                                                         dev("ttyS0"), dev("ttyS2"), dev("ttyS10")}));
}

TEST_F(DeviceTree, ttySWithoutATypeFile_isNoPort)
{
    addDevice("ttyS3");
    addDevice("ttyACM1");
    EXPECT_EQ(devicescan::present(roots()), QStringList{dev("ttyACM1")});
}

TEST_F(DeviceTree, readsTheTreeAfreshAtEveryCall)
{
    const SystemRoots kept = roots();
    EXPECT_TRUE(devicescan::present(kept).isEmpty());
    addDevice("ttyUSB0");
    EXPECT_EQ(devicescan::present(kept), QStringList{dev("ttyUSB0")});
}

TEST(DeviceScan, missingDirectories_findNothing)
{
    EXPECT_TRUE(devicescan::present({"/nonexistent/dev", "/nonexistent/sys"}).isEmpty());
}

} // namespace
