#include "devices/devicewatcher.h"
#include "devices/portmap.h"
#include "devicetree.h"

#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

namespace {

// The path of the device behind a number, nothing where none is.
std::optional<QString> pathFor(PortMap &map, int number)
{
    const std::optional<PortNumbering::Device> device = map.deviceFor(number);
    return device ? std::optional(device->path) : std::nullopt;
}

// One device present: only number 1 stands for it.
class MapNumbers : public DeviceTree, public testing::WithParamInterface<int> {};

TEST_P(MapNumbers, onlyNumberOneResolves)
{
    // With UART type 0 this node is no port, so ttyUSB0 is the one device and gets number 1.
    addTtyS(0, "0\n");
    addDevice("ttyUSB0");
    PortMap map(roots());
    const std::optional<QString> expected = GetParam() == 1 ? std::optional(dev("ttyUSB0")) : std::nullopt;
    EXPECT_EQ(pathFor(map, GetParam()), expected);
}

INSTANTIATE_TEST_SUITE_P(NothingZeroNegativeAndBeyond, MapNumbers, testing::Values(-3, -1, 0, 1, 2, 20));

// A watch of the test's own on the same directory: once it has seen an event, the map's watch
// has it waiting too, as the kernel queues an event for every watch at once.
class MapFollowsDevices : public DeviceTree {
protected:
    void SetUp() override
    {
        // The base makes the directories, which must exist before a node can be added.
        DeviceTree::SetUp();
        addDevice("ttyUSB0");
        m_map = std::make_unique<PortMap>(roots());
        m_changes = std::make_unique<QSignalSpy>(m_map.get(), &PortMap::changed);
        m_arrivals = std::make_unique<QSignalSpy>(m_map.get(), &PortMap::deviceArrived);
        // Asking for a device makes the map scan for the first time. Doing it here, and clearing
        // the count below, keeps that change out of the tests' counts.
        ASSERT_EQ(pathFor(*m_map, 1), dev("ttyUSB0"));
        ASSERT_EQ(m_changes->count(), 1) << "the first scan, which the open asked for, is a change";
        m_changes->clear();
        m_watch = std::make_unique<DeviceWatcher>(roots());
        m_seen = std::make_unique<QSignalSpy>(m_watch.get(), &DeviceWatcher::deviceArrived);
    }

    // Waits until the map's watch has the event of a device that appeared or changed.
    bool eventWaitsForTheMap(const QString &name)
    {
        const bool seen = QTest::qWaitFor(
            [&] {
                return std::any_of(m_seen->begin(), m_seen->end(),
                                   [&](const QList<QVariant> &args) { return args.at(0) == dev(name); });
            },
            10000);
        // Lets the events already waiting in this thread run, so that a map that failed to hold
        // them back would show it in the counts.
        QCoreApplication::processEvents();
        return seen;
    }

    bool arrived(const QString &name) const
    {
        return std::any_of(m_arrivals->begin(), m_arrivals->end(),
                           [&](const QList<QVariant> &args) { return args.at(0) == dev(name); });
    }

    // The spies come after the map and the watch they listen to, so they are destroyed first.
    std::unique_ptr<PortMap> m_map;
    std::unique_ptr<QSignalSpy> m_changes;
    std::unique_ptr<QSignalSpy> m_arrivals;
    std::unique_ptr<DeviceWatcher> m_watch;
    std::unique_ptr<QSignalSpy> m_seen;
};

TEST_F(MapFollowsDevices, changedFiresOnlyWhenANumberStandsForAnotherDevice)
{
    addDevice("ttyUSB1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrived("ttyUSB1"); }, 10000));
    EXPECT_EQ(m_changes->count(), 1) << "a new device takes number 2";
    m_changes->clear();

    ASSERT_EQ(::chmod(dev("ttyUSB1").toLocal8Bit().constData(), 0600), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_arrivals->count() == 2; }, 10000));
    EXPECT_EQ(m_changes->count(), 0) << "a node whose mode changed stands for the same device";

    m_map->reserveNumberFor(m_map->deviceAt(dev("ttyUSB0")));
    EXPECT_EQ(m_changes->count(), 0) << "reserving a present device's number changes no number";
    ASSERT_TRUE(QFile::remove(dev("ttyUSB0")));
    ASSERT_EQ(::chmod(dev("ttyUSB1").toLocal8Bit().constData(), 0660), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_arrivals->count() == 3; }, 10000));
    EXPECT_EQ(m_changes->count(), 0) << "the reserved device keeps its number while it is away";

    m_map->reserveNumberFor(std::nullopt);
    EXPECT_EQ(m_changes->count(), 1) << "once the port closes, the away device's number is free";
    EXPECT_EQ(pathFor(*m_map, 1), std::nullopt);
}

using MapStart = DeviceTree;

TEST_F(MapStart, entriesAskedFirst_tellNoChange)
{
    addDevice("ttyUSB0");
    PortMap map(roots());
    // Unlike the first deviceFor in SetUp, a first call of entries does not fire changed.
    const QSignalSpy changes(&map, &PortMap::changed);
    EXPECT_EQ(map.entries().size(), kPortCount);
    EXPECT_EQ(changes.count(), 0) << "whoever asks for the entries reads them there";
}

TEST_F(MapFollowsDevices, whileDeferred_eventsWaitAndAreToldOnceWhenTheLastDeferralEnds)
{
    {
        const PortMap::Deferral outer(*m_map);
        {
            // Deferrals nest: the end of the inner one tells nothing while the outer one lasts,
            // which the zero counts after it show.
            const PortMap::Deferral inner(*m_map);
            addDevice("ttyUSB1");
            addDevice("ttyACM0");
            ASSERT_TRUE(eventWaitsForTheMap("ttyUSB1") && eventWaitsForTheMap("ttyACM0"));
        }
        EXPECT_EQ(m_changes->count(), 0);
        EXPECT_EQ(m_arrivals->count(), 0);
        EXPECT_EQ(pathFor(*m_map, 2), std::nullopt) << "the map has not taken the events in yet";
    }
    EXPECT_EQ(m_changes->count(), 1) << "two devices, one change";
    EXPECT_EQ(m_arrivals->count(), 2);
    EXPECT_EQ(pathFor(*m_map, 2), dev("ttyUSB1"));
    EXPECT_EQ(pathFor(*m_map, 3), dev("ttyACM0"));
}

// A change that the delivery itself makes, such as the port releasing an away device's number
// when it hears of another device, is signalled before the deferral's end returns.
TEST_F(MapFollowsDevices, whatTheDeliveryItselfChanges_isToldInTheSameRound)
{
    m_map->reserveNumberFor(m_map->deviceAt(dev("ttyUSB0")));
    QObject::connect(
        m_map.get(), &PortMap::changed, m_map.get(), [this] { m_map->reserveNumberFor(std::nullopt); },
        Qt::SingleShotConnection);
    {
        const PortMap::Deferral deferral(*m_map);
        ASSERT_TRUE(QFile::remove(dev("ttyUSB0")));
        addDevice("ttyUSB1");
        ASSERT_TRUE(eventWaitsForTheMap("ttyUSB1"));
        ASSERT_EQ(m_changes->count(), 0);
    }
    EXPECT_EQ(m_changes->count(), 2) << "the newcomer's number, then the away device's freed";
    EXPECT_EQ(pathFor(*m_map, 1), std::nullopt);
    EXPECT_EQ(pathFor(*m_map, 2), dev("ttyUSB1"));
}

} // namespace
