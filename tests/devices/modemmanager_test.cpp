/*
 * Checks how the code judges whether ModemManager may be probing a serial port, and the readings
 * that such a judgement needs. ModemManagerProbe feeds mayBeProbing with facts, a process and a
 * node age straight from table rows. The other tests cover where such values can come from:
 * findProcess reads a made-up /proc, portsOfSameDevice a made-up sysfs, and nodeAge a file in a
 * temporary directory. The fakes write real files in the kernel's layout, so no running
 * ModemManager or modem is needed.
 */
#include "devices/modemmanager.h"
#include "qtprinting.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// udev's properties of a ttyACM port that ModemManager may probe; a row changes what it is
// about.
QHash<QString, QString> twoAcmPort()
{
    return {{"ID_MM_CANDIDATE", "1"}, {"ID_USB_DRIVER", "cdc_acm"}};
}

// The defaults describe a port that is suspected, and a row overrides the one or two signs it is
// about. So a row that expects false shows that its own signs are enough to clear the port.
struct ProbeCase {
    const char *name;
    QHash<QString, QString> properties = twoAcmPort();
    // The serial ports of the port's USB device: two, as a modem's.
    int ports = 2;
    // ModemManager's run so far; none where it does not run.
    std::optional<std::chrono::milliseconds> running = 3600s;
    // None stands for an age that is not known, and the port then stays suspected.
    std::optional<std::chrono::milliseconds> nodeAge = 3s;
    bool mayBeProbing = true;
};

QHash<QString, QString> with(const char *key, const char *value)
{
    QHash<QString, QString> properties = twoAcmPort();
    properties.insert(key, value);
    return properties;
}

QHash<QString, QString> without(const char *key)
{
    QHash<QString, QString> properties = twoAcmPort();
    properties.remove(key);
    return properties;
}

class ModemManagerProbe : public testing::TestWithParam<ProbeCase> {};

TEST_P(ModemManagerProbe, isSuspectedOnlyWhileItRunsAndTheProbeOfSuchAPortMayLast)
{
    const ProbeCase &row = GetParam();
    DeviceFacts facts = devicefacts::fromUdev("/dev/ttyACM0", row.properties);
    facts.portsOfDevice = row.ports;
    const std::optional<modemmanager::Process> process =
        row.running ? std::optional(modemmanager::Process{.pid = 812, .running = *row.running})
                    : std::nullopt;
    EXPECT_EQ(modemmanager::mayBeProbing(facts, process, row.nodeAge), row.mayBeProbing);
}

// The two rows with a node 600 s old show that ModemManager's own start counts too: running for 5
// s it may still be at an old port, running for 40 s it is done with it. A port 25 s old is past
// the probe, with ModemManager up for an hour.
INSTANTIATE_TEST_SUITE_P(
    Signs, ModemManagerProbe,
    testing::Values(
        ProbeCase{.name = "newPortOfATwoAcmDevice"},
        ProbeCase{.name = "portOlderThanAProbe", .nodeAge = 25s, .mayBeProbing = false},
        ProbeCase{.name = "portOfUnknownAge", .nodeAge = std::nullopt},
        ProbeCase{.name = "modemManagerNotRunning", .running = std::nullopt, .mayBeProbing = false},
        ProbeCase{.name = "modemManagerJustStartedBesideAnOldPort", .running = 5s, .nodeAge = 600s},
        ProbeCase{.name = "modemManagerStartedLongAfterThePort",
                  .running = 40s,
                  .nodeAge = 600s,
                  .mayBeProbing = false},
        ProbeCase{.name = "deviceIgnoredByAUdevRule",
                  .properties = with("ID_MM_DEVICE_IGNORE", "1"),
                  .mayBeProbing = false},
        ProbeCase{.name = "noCandidateMark", .properties = without("ID_MM_CANDIDATE"), .mayBeProbing = false},
        ProbeCase{.name = "boardWithOnePort", .ports = 1, .mayBeProbing = false},
        ProbeCase{.name = "ttyOfNoUsbDevice", .ports = 0, .mayBeProbing = false}),
    [](const testing::TestParamInfo<ProbeCase> &info) { return info.param.name; });

// A /proc of the test's own: processes by their name and start, and the time since boot.
class FakeProc {
public:
    // The first number is the time since boot in seconds, with two decimals; the second, the idle
    // time, just completes the line.
    explicit FakeProc(double uptimeSeconds)
    {
        write("uptime", QByteArray::number(uptimeSeconds, 'f', 2) + " 100.00\n");
    }
    void addProcess(qint64 pid, const QByteArray &name, qint64 startTicks)
    {
        const QByteArray dir = QByteArray::number(pid);
        QDir(m_root.path()).mkpath(dir);
        write(dir + "/comm", name + '\n');
        // The name in parentheses may hold spaces and parentheses of its own.
        QByteArray stat = dir + " (" + name + ") S 1 " + dir + ' ' + dir + " 0 -1 4194560";
        // Nine fields are written so far, from the pid to the flags, and twelve zeros fill 10 to
        // 21, so that the start time lands in field 22, where /proc puts it.
        for (int field = 10; field <= 21; ++field)
            stat += " 0";
        write(dir + "/stat",
              stat + ' ' + QByteArray::number(startTicks) + " 1000 200 18446744073709551615\n");
    }
    QString path() const { return m_root.path(); }

private:
    void write(const QByteArray &name, const QByteArray &content)
    {
        QFile file(m_root.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QTemporaryDir m_root;
};

TEST(ModemManagerProcess, isFoundByItsNameWithTheTimeSinceItStarted)
{
    // Start times in /proc are in clock ticks since boot, so seconds are multiplied by this
    // machine's ticks per second.
    const qint64 ticks = sysconf(_SC_CLK_TCK);
    FakeProc proc(1000);
    proc.addProcess(400, "sh", 10 * ticks);
    // Started 988 s after boot with 1000 s of uptime, so it has run for 12 s.
    proc.addProcess(812, "ModemManager", 988 * ticks);
    // A closing parenthesis inside the name: taking the first one as the name's end would shift
    // the fields after it.
    proc.addProcess(900, "odd) name", 999 * ticks);
    const std::optional<modemmanager::Process> found = modemmanager::findProcess(proc.path());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->pid, 812);
    EXPECT_EQ(found->running, 12s);
}

TEST(ModemManagerProcess, isNotFoundWhereNoProcessHasItsName)
{
    FakeProc proc(1000);
    // The whole name must match, in the same case: one of these is longer, the other in small
    // letters.
    proc.addProcess(400, "ModemManagerX", 0);
    proc.addProcess(401, "modemmanager", 0);
    EXPECT_FALSE(modemmanager::findProcess(proc.path()));
}

TEST(ModemManagerProcess, whoseStartCannotBeReadCountsAsJustStarted)
{
    FakeProc proc(1000);
    proc.addProcess(812, "ModemManager", 0);
    // With stat gone, comm still tells the name but the start is unknown. A running time of 0 is
    // the cautious answer, as a process just started may still be probing an old port.
    QFile::remove(proc.path() + "/812/stat");
    const std::optional<modemmanager::Process> found = modemmanager::findProcess(proc.path());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->running, 0ms);
}

// A sysfs of the test's own: a USB device with the interfaces given, each with its ports.
class FakeSysfs {
public:
    // An empty folder name puts the ports straight under the interface, as USB serial adapters
    // have them; the default puts them under tty, as ACM devices do.
    void addInterface(const QString &interface, const QStringList &ports, const QString &portFolder = "tty")
    {
        const QString dir = m_root.filePath("devices/usb1/1-1/" + interface);
        QDir().mkpath(dir);
        // The file marks the folder as a USB device, one level above its interfaces. It stays
        // empty, so its presence is all there is to go by.
        QFile idVendor(m_root.filePath("devices/usb1/1-1/idVendor"));
        ASSERT_TRUE(idVendor.open(QIODevice::WriteOnly));
        for (const QString &port : ports) {
            QDir().mkpath((portFolder.isEmpty() ? dir : dir + u'/' + portFolder) + u'/' + port);
            QDir().mkpath(m_root.filePath("class/tty/" + port));
            // The target is relative to the link's own folder, such as class/tty/ttyACM0, so three
            // steps up lead to the root of the tree.
            QFile::link("../../../devices/usb1/1-1/" + interface,
                        m_root.filePath("class/tty/" + port + "/device"));
        }
    }
    QString path() const { return m_root.path(); }

private:
    QTemporaryDir m_root;
};

TEST(SerialPortsOfADevice, areCountedUnderEveryInterfaceOfTheSameUsbDevice)
{
    FakeSysfs modem;
    modem.addInterface("1-1:1.0", {"ttyACM0"});
    modem.addInterface("1-1:1.1", {});
    modem.addInterface("1-1:1.2", {"ttyACM1"});
    // Asked from interface 1.2, the count includes ttyACM0 under 1.0, and 1.1 with no port adds
    // nothing.
    EXPECT_EQ(devicefacts::portsOfSameDevice(modem.path(), "ttyACM1"), 2);
    FakeSysfs board;
    board.addInterface("1-1:1.0", {"ttyACM0"});
    board.addInterface("1-1:1.1", {});
    EXPECT_EQ(devicefacts::portsOfSameDevice(board.path(), "ttyACM0"), 1);
    FakeSysfs adapter;
    adapter.addInterface("1-1:1.0", {"ttyUSB0"}, "");
    adapter.addInterface("1-1:1.1", {"ttyUSB1"}, "");
    EXPECT_EQ(devicefacts::portsOfSameDevice(adapter.path(), "ttyUSB0"), 2);
    EXPECT_EQ(devicefacts::portsOfSameDevice(adapter.path(), "pts0"), 0);
    // Built-in ports sit beside each other too, under no USB device.
    QTemporaryDir builtIn;
    // Both ports get a link and a folder like the USB ones, but no idVendor above them, so the
    // count is 0.
    for (const QString port : {"ttyS0", "ttyS1"}) {
        QDir().mkpath(builtIn.filePath("devices/pnp0/00:0" + port.right(1) + "/tty/" + port));
        QDir().mkpath(builtIn.filePath("class/tty/" + port));
        QFile::link("../../../devices/pnp0/00:0" + port.right(1),
                    builtIn.filePath("class/tty/" + port + "/device"));
    }
    EXPECT_EQ(devicefacts::portsOfSameDevice(builtIn.path(), "ttyS0"), 0);
}

TEST(ModemManagerNode, ageIsTheTimeSinceItsStatusChanged)
{
    QTemporaryDir dir;
    const QString node = dir.filePath("ttyACM0");
    QFile file(node);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const std::optional<std::chrono::milliseconds> age = modemmanager::nodeAge(node);
    ASSERT_TRUE(age);
    // The file was made a moment ago, so its age must be below the probe time.
    EXPECT_LT(*age, modemmanager::kProbeTime);
    EXPECT_FALSE(modemmanager::nodeAge(dir.filePath("ttyACM1")));
}

} // namespace
