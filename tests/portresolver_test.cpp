/*
 * Checks which device files count as serial ports, in what order, and which number each one gets.
 * The fixture builds a dev and a sys directory under a temporary root and points the resolver at
 * them, so plain empty files can pose as devices. PortMap sits on top of the resolver and turns a
 * number into a path by its place in that order.
 */
#include "portmap.h"
#include "portresolver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A device directory and a sysfs tree of the test's own.
class ResolverTree : public testing::Test {
protected:
    void addDevice(const QString &name)
    {
        QFile file(m_root.filePath("dev/" + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Poses as a built-in UART, for which the sysfs type file decides: "4\n" makes the ttyS a
    // port, while "0\n" leaves it out although its device file exists.
    void addTtyS(int index, const char *uartType)
    {
        const QString name = QStringLiteral("ttyS%1").arg(index);
        addDevice(name);
        ASSERT_TRUE(QDir(m_root.path()).mkpath("sys/class/tty/" + name));
        QFile type(m_root.filePath("sys/class/tty/" + name + "/type"));
        ASSERT_TRUE(type.open(QIODevice::WriteOnly));
        type.write(uartType);
    }
    PortResolver resolver() const { return {m_root.filePath("dev"), m_root.filePath("sys")}; }
    QString dev(const QString &name) const { return m_root.filePath("dev/" + name); }

    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir(m_root.path()).mkpath("dev"));
        ASSERT_TRUE(QDir(m_root.path()).mkpath("sys"));
    }

    QTemporaryDir m_root;
};

TEST_F(ResolverTree, countsUartsThenUsbThenAcm_eachInNumericOrder)
{
    // Added out of order and mixed with names to skip: ttyUSB has no number, ttyUSB1x has a tail
    // after it, and ttyS1 has type 0. Sorting by number puts ttyUSB2 before ttyUSB10; sorting by
    // text would do the opposite.
    addTtyS(0, "4\n");
    addTtyS(1, "0\n");
    addTtyS(10, "4\n");
    addTtyS(2, "4\n");
    addDevice("ttyUSB10");
    addDevice("ttyUSB2");
    addDevice("ttyACM0");
    addDevice("ttyUSB");
    addDevice("ttyUSB1x");
    addDevice("tty0");
    addDevice("ttyprintk");

    EXPECT_EQ(resolver().devices(), QStringList({dev("ttyS0"), dev("ttyS2"), dev("ttyS10"), dev("ttyUSB2"),
                                                 dev("ttyUSB10"), dev("ttyACM0")}));
}

TEST_F(ResolverTree, ttySWithoutATypeFile_isNoPort)
{
    addDevice("ttyS3");
    addDevice("ttyACM1");
    EXPECT_EQ(resolver().devices(), QStringList{dev("ttyACM1")});
}

// One device present: only number 1 stands for it.
class MapNumbers : public ResolverTree, public testing::WithParamInterface<int> {};

TEST_P(MapNumbers, onlyNumberOneResolves)
{
    addTtyS(0, "0\n");
    addDevice("ttyUSB0");
    // ttyS0 has type 0 and takes up no number, so ttyUSB0 is number 1 and not 2.
    PortMap map(resolver());
    const std::optional<QString> expected = GetParam() == 1 ? std::optional(dev("ttyUSB0")) : std::nullopt;
    EXPECT_EQ(map.devicePath(GetParam()), expected);
}

INSTANTIATE_TEST_SUITE_P(NothingZeroNegativeAndBeyond, MapNumbers, testing::Values(-3, -1, 0, 1, 2, 20));

TEST_F(ResolverTree, readsTheTreeAfreshAtEveryCall)
{
    EXPECT_TRUE(resolver().devices().isEmpty());
    // Made while the tree is still empty; that it finds ttyUSB0 afterwards shows that a resolver
    // keeps no list of devices from earlier.
    const PortResolver kept = resolver();
    addDevice("ttyUSB0");
    EXPECT_EQ(kept.devices(), QStringList{dev("ttyUSB0")});
}

TEST(Resolver, missingDirectories_resolveNothing)
{
    const PortResolver resolver(QStringLiteral("/nonexistent/dev"), QStringLiteral("/nonexistent/sys"));
    EXPECT_TRUE(resolver.devices().isEmpty());
}

} // namespace
