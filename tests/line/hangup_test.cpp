#include "handlers/restorecommand.h"
#include "line/reasons.h"
#include "mscomm_fixture.h"
#include "portholder.h"
#include "qtprinting.h"

#include <QDir>
#include <QFile>

#include <functional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Whether this process still has a descriptor on the node, even a deleted one.
bool processHolds(const QString &node)
{
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    const QStringList entries = descriptors.entryList(QDir::System | QDir::NoDotAndDotDot);
    return std::any_of(entries.begin(), entries.end(), [&](const QString &entry) {
        // Whole names: /dev/pts/1 is not /dev/pts/12.
        const QString target = QFile::symLinkTarget(descriptors.filePath(entry));
        return target == node || target == node + QStringLiteral(" (deleted)");
    });
}

// A USB serial adapter as sysfs shows it: the tty's device below an interface of a USB device
// that has a vendor, a product and perhaps a serial number. An adapter with two ports has one
// interface for each.
struct Adapter {
    const char *name;
    const char *usbPort;
    const char *serial;
    int interface = 0;
};

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content + '\n');
}

void plugIntoSysfs(const QString &sysfs, const Adapter &adapter)
{
    if (QByteArray(adapter.usbPort).isEmpty())
        return;
    const QString usbDevice = sysfs + QStringLiteral("/devices/usb1/") + adapter.usbPort;
    const QString interface =
        usbDevice + u'/' + adapter.usbPort + QStringLiteral(":1.%1").arg(adapter.interface);
    const QString port = interface + u'/' + adapter.name;
    ASSERT_TRUE(QDir().mkpath(port));
    writeFile(usbDevice + "/idVendor", "0403");
    writeFile(usbDevice + "/idProduct", "6001");
    if (!QByteArray(adapter.serial).isEmpty())
        writeFile(usbDevice + "/serial", adapter.serial);
    writeFile(interface + "/bInterfaceNumber", QByteArray::number(adapter.interface).rightJustified(2, '0'));
    const QString classEntry = sysfs + QStringLiteral("/class/tty/") + adapter.name;
    ASSERT_TRUE(QDir().mkpath(classEntry));
    ASSERT_TRUE(QFile::link(port, classEntry + QStringLiteral("/device")));
}

void unplugFromSysfs(const QString &sysfs, const Adapter &adapter)
{
    QDir(sysfs + QStringLiteral("/class/tty/") + adapter.name).removeRecursively();
    QDir(sysfs + QStringLiteral("/devices/usb1/") + adapter.usbPort).removeRecursively();
}

class HangUp : public MSCommOnPty {
protected:
    // Plugs a new pty in as the adapter: sysfs first, then the node, as the kernel does.
    void plugIn(const PtyLine &pty, const Adapter &adapter) const
    {
        plugIntoSysfs(m_line.sysfsDir(), adapter);
        ASSERT_TRUE(QFile::link(pty.slaveName(), m_line.deviceDir() + u'/' + adapter.name));
    }

    // Pulls the adapter out again: the line hangs up, then its node and sysfs entry go.
    void unplug(PtyLine &pty, const Adapter &adapter) const
    {
        pty.unplug();
        ASSERT_TRUE(QFile::remove(m_line.deviceDir() + u'/' + adapter.name));
        unplugFromSysfs(m_line.sysfsDir(), adapter);
    }

    // Opens the port on the line, pulls the line out and waits until the port has let go of it.
    void openThenUnplug(MSComm &port, const QString &settings = QStringLiteral("115200,n,8,1"))
    {
        ASSERT_TRUE(openWith(port, 1, settings));
        m_line.unplug();
        ASSERT_TRUE(waitForLine(port, false));
    }

    static bool waitForLine(const MSComm &port, bool present)
    {
        return QTest::qWaitFor([&] { return port.absence().has_value() != present; }, 10000);
    }
};

TEST_F(HangUp, lineHangsUp_isClosedAtOnceStaysOpenAsSeenAndReopensWithTheSameSettings)
{
    const auto port = makePort();
    ASSERT_NO_FATAL_FAILURE(openThenUnplug(*port, "9600,n,8,2"));
    EXPECT_FALSE(processHolds(m_line.slaveName())) << "the dead descriptor is closed";
    EXPECT_EQ(port->portOpen(), true) << "the port stays open until the user closes it";
    EXPECT_EQ(port->absence(), m_line.devicePath() + " is gone; the port opens it again when it returns");
    EXPECT_FALSE(port->setOutput("kestrow:RSTOR"));
    EXPECT_EQ(port->lastError(), m_line.devicePath() + " is gone; nothing was sent");

    const PtyLine replugged;
    plugIn(replugged, {"ttyUSB0", "", ""});
    ASSERT_TRUE(waitForLine(*port, true));
    const termios line = replugged.lineTermios();
    EXPECT_EQ(cfgetospeed(&line), speed_t(B9600));
    EXPECT_NE(line.c_cflag & CSTOPB, 0U);
    sendRestoreCommand(*port);
    EXPECT_EQ(replugged.read(kCommand.size() + 1, std::chrono::milliseconds(500)), kCommand)
        << "the command alone: nothing from before the hang-up, nothing from while it was away";
}

TEST_F(HangUp, outputQueuedOnAFullLineWhenItHangsUp_isDroppedNotSentToTheReturningDevice)
{
    auto filler = std::make_unique<LineFiller>(m_line.slaveName());
    const auto port = makePort();
    ASSERT_TRUE(openWith(*port, 1, "115200,n,8,1"));
    ASSERT_FALSE(filler->fill().isEmpty());
    sendRestoreCommand(*port);
    m_line.unplug();
    ASSERT_TRUE(waitForLine(*port, false));
    filler.reset();

    const PtyLine replugged;
    plugIn(replugged, {"ttyUSB0", "", ""});
    ASSERT_TRUE(waitForLine(*port, true));
    sendRestoreCommand(*port);
    EXPECT_EQ(replugged.read(kCommand.size() + 1, std::chrono::milliseconds(500)), kCommand);
}

// A device held by another program when it returns is tried again at its next change, here
// the change of its node's times that stands in for udev setting its group and mode.
TEST_F(HangUp, reopenRefused_saysWhyAndIsTriedAgainAtTheDevicesNextChange)
{
    const auto port = makePort();
    ASSERT_NO_FATAL_FAILURE(openThenUnplug(*port));

    const PtyLine replugged;
    auto holder = std::make_unique<PortHolder>(replugged.slaveName());
    ASSERT_TRUE(holder->holds());
    plugIn(replugged, {"ttyUSB0", "", ""});
    ASSERT_TRUE(QTest::qWaitFor([&] { return port->absence().value_or("").contains("is back"); }, 10000));
    EXPECT_TRUE(port->absence()->startsWith(m_line.devicePath() + " is back but could not be opened again ("))
        << port->absence()->toStdString();
    EXPECT_TRUE(port->absence()->contains(QString::number(holder->pid()))) << port->absence()->toStdString();

    holder.reset();
    const QByteArray link = m_line.devicePath().toLocal8Bit();
    ASSERT_EQ(::utimensat(AT_FDCWD, link.constData(), nullptr, AT_SYMLINK_NOFOLLOW), 0);
    ASSERT_TRUE(waitForLine(*port, true)) << port->absence().value_or("").toStdString();
    sendRestoreCommand(*port);
    EXPECT_EQ(replugged.read(kCommand.size()), kCommand);
}

// Runs `act` the moment the port begins to reopen its returning device, once: the reopen's end
// comes through the event loop, so what `act` does lands inside the reopen for certain.
void onceTheReopenBegins(MSComm &port, std::function<void()> act)
{
    QObject::connect(&port, &MSComm::absenceChanged, &port, [&port, act = std::move(act)]() mutable {
        if (act && port.state() == MSComm::State::Reopening)
            std::exchange(act, nullptr)();
    });
}

// What waits for the reopen goes out once it has ended with the line open, in the order it came.
TEST_F(HangUp, outputWaitingForTheReopen_goesOutOnceItHasEndedInOrder)
{
    const auto port = makePort();
    ASSERT_NO_FATAL_FAILURE(openThenUnplug(*port));
    std::vector<bool> sent;
    onceTheReopenBegins(*port, [&] {
        for (const char *bytes : {"first,", "second"})
            port->whenOpenEnds([&, bytes] { sent.push_back(port->setOutput(bytes)); });
    });

    const PtyLine replugged;
    plugIn(replugged, {"ttyUSB0", "", ""});
    ASSERT_TRUE(waitForLine(*port, true)) << port->absence().value_or("").toStdString();
    EXPECT_EQ(sent, std::vector<bool>({true, true}));
    EXPECT_EQ(replugged.read(13, std::chrono::milliseconds(500)), QByteArray("first,second"));
}

// A refused reopen drops what waited for it, as a write to a port without its line is dropped:
// nothing goes out, then or once a later reopen opens the line.
TEST_F(HangUp, outputWaitingForARefusedReopen_isDroppedAndNeverSent)
{
    const auto port = makePort();
    ASSERT_NO_FATAL_FAILURE(openThenUnplug(*port));
    std::vector<bool> sent;
    onceTheReopenBegins(*port,
                        [&] { port->whenOpenEnds([&] { sent.push_back(port->setOutput(kCommand)); }); });

    const PtyLine replugged;
    auto holder = std::make_unique<PortHolder>(QStringList{PORT_HOLDER_PATH, "open", replugged.slaveName()});
    ASSERT_TRUE(holder->holds());
    plugIn(replugged, {"ttyUSB0", "", ""});
    ASSERT_TRUE(QTest::qWaitFor([&] { return port->state() == MSComm::State::BackRefused; }, 10000));
    EXPECT_EQ(sent, std::vector<bool>({false}));
    EXPECT_EQ(port->lastError(), reasons::deviceGoneNothingSent(m_line.devicePath()));

    holder.reset();
    ASSERT_TRUE(waitForLine(*port, true)) << port->absence().value_or("").toStdString();
    EXPECT_EQ(replugged.read(1, std::chrono::milliseconds(300)), QByteArray());
}

struct Return {
    const char *name;
    Adapter opened;
    // Appears first and must be left alone, then the one that must be reopened.
    Adapter stranger;
    Adapter returning;
};

class SameDevice : public HangUp, public testing::WithParamInterface<Return> {};

TEST_P(SameDevice, onlyTheSameDeviceIsReopened_byItsIdentityWhereSysfsHasOneElseByItsName)
{
    const Return &row = GetParam();
    plugIntoSysfs(m_line.sysfsDir(), row.opened);
    const auto port = makePort();
    ASSERT_TRUE(openWith(*port, 1, "115200,n,8,1"));
    m_line.unplug();
    unplugFromSysfs(m_line.sysfsDir(), row.opened);
    ASSERT_TRUE(waitForLine(*port, false));

    const PtyLine stranger;
    PtyLine returning;
    plugIn(stranger, row.stranger);
    plugIn(returning, row.returning);
    ASSERT_TRUE(waitForLine(*port, true));
    sendRestoreCommand(*port);
    EXPECT_EQ(returning.read(kCommand.size()), kCommand);
    EXPECT_EQ(stranger.read(1, std::chrono::milliseconds(100)), QByteArray());

    // Gone again: what the port says names the device where it was last.
    const QString current = m_line.deviceDir() + u'/' + row.returning.name;
    unplug(returning, row.returning);
    ASSERT_TRUE(waitForLine(*port, false));
    EXPECT_EQ(port->absence(), current + " is gone; the port opens it again when it returns");
    EXPECT_FALSE(port->setOutput("kestrow:RSTOR"));
    EXPECT_EQ(port->lastError(), current + " is gone; nothing was sent");
}

INSTANTIATE_TEST_SUITE_P(Returns, SameDevice,
                         testing::Values(Return{"serialNumber_underAnotherName",
                                                {"ttyUSB0", "1-1", "A9X1"},
                                                {"ttyUSB0", "1-1", "B7Q2"},
                                                {"ttyUSB1", "1-2", "A9X1"}},
                                         Return{"noSerialNumber_samePlugUnderAnotherName",
                                                {"ttyUSB0", "1-1", ""},
                                                {"ttyUSB0", "1-2", ""},
                                                {"ttyUSB1", "1-1", ""}},
                                         Return{"otherPortOfTheSameAdapter_isAnotherDevice",
                                                {"ttyUSB0", "1-1", "A9X1", 0},
                                                {"ttyUSB0", "1-1", "A9X1", 1},
                                                {"ttyUSB1", "1-1", "A9X1", 0}},
                                         Return{"noIdentity_sameName",
                                                {"ttyUSB0", "", ""},
                                                {"ttyUSB1", "", ""},
                                                {"ttyUSB0", "", ""}}),
                         [](const testing::TestParamInfo<Return> &info) { return info.param.name; });

// When the hang-up and the returning node wait together, as across a stop of the tool, the node
// may be read first, while the old line is still there; the port opens the device all the same.
TEST_F(HangUp, hangUpAndReturnReadTogether_theDeviceIsOpenedAgainEachTime)
{
    const auto port = makePort();
    ASSERT_TRUE(openWith(*port, 1, "115200,n,8,1"));
    std::unique_ptr<PtyLine> current;
    for (int cycle = 0; cycle < 10; ++cycle) {
        // Nothing is read between the two, so both events wait.
        if (current)
            unplug(*current, {"ttyUSB0", "", ""});
        else
            m_line.unplug();
        auto returned = std::make_unique<PtyLine>();
        plugIn(*returned, {"ttyUSB0", "", ""});
        current = std::move(returned);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return port->state() == MSComm::State::Open && processHolds(current->slaveName()); },
            10000))
            << "cycle " << cycle << ": " << port->absence().value_or("").toStdString();
        sendRestoreCommand(*port);
        ASSERT_EQ(current->read(kCommand.size()), kCommand) << "cycle " << cycle;
    }
}

// A write that meets the hang-up, with the device back already, is the failure it is: it sends
// nothing and says so. The port reopens afterwards, from the event loop, and the next write goes.
TEST_F(HangUp, writeMeetsTheHangUpWithTheDeviceBack_failsAndThePortReopensAfterIt)
{
    const auto port = makePort();
    ASSERT_TRUE(openWith(*port, 1, "115200,n,8,1"));
    // Nothing is read between these and the write, so the port has heard of neither.
    m_line.unplug();
    const PtyLine returned;
    plugIn(returned, {"ttyUSB0", "", ""});

    EXPECT_FALSE(port->setOutput(kCommand));
    EXPECT_EQ(port->lastError(), reasons::deviceGoneNothingSent(m_line.devicePath()));
    EXPECT_FALSE(processHolds(returned.slaveName())) << "the write ended before any reopen began";
    EXPECT_EQ(returned.read(1, std::chrono::milliseconds(100)), QByteArray());

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return port->state() == MSComm::State::Open && processHolds(returned.slaveName()); }, 10000))
        << port->absence().value_or("").toStdString();
    EXPECT_TRUE(port->setOutput(kCommand));
    EXPECT_EQ(returned.read(kCommand.size()), kCommand);
}

// A return that meets the lock of a line this process has not let go of yet, here another
// port's that still sends what it queued, waits for that line to close and then opens: the
// device changes no more, and nothing else would try again.
TEST_F(HangUp, returnWhileALineOfThisProcessStillDrainsTheDevice_opensOnceThatLineCloses)
{
    const auto port = makePort();
    ASSERT_NO_FATAL_FAILURE(openThenUnplug(*port));

    // The other port takes its hold at once, before the away port hears of the return.
    const PtyLine replugged;
    plugIn(replugged, {"ttyUSB0", "", ""});
    const auto other = makePort();
    (void)other->setCommPort(1);
    ASSERT_TRUE(other->setPortOpen(true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return port->absence().value_or("").contains("is back"); }, 10000));
    EXPECT_TRUE(port->absence()->contains("which this program holds")) << port->absence()->toStdString();
    ASSERT_TRUE(openwait::untilEnded(*other));
    ASSERT_EQ(other->state(), MSComm::State::Open);

    // More than the pty takes: the rest waits in the other port's line, which drains after the close.
    const QByteArray queued(40000, 'x');
    ASSERT_TRUE(other->setOutput(queued));
    ASSERT_TRUE(other->setPortOpen(false));
    EXPECT_EQ(port->state(), MSComm::State::BackRefused) << "the other line still holds the device";
    // The other line drains in this event loop as the device reads.
    QByteArray received;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            received += replugged.read(queued.size() - received.size(), std::chrono::milliseconds(20));
            return received.size() == queued.size();
        },
        10000));
    EXPECT_TRUE(received == queued) << received.size() << " bytes of " << queued.size();

    ASSERT_TRUE(waitForLine(*port, true)) << port->absence().value_or("").toStdString();
    EXPECT_EQ(port->state(), MSComm::State::Open);
    sendRestoreCommand(*port);
    EXPECT_EQ(replugged.read(kCommand.size()), kCommand);
}

// Another adapter that the kernel gives the away one's name is a newcomer: it takes a number of
// its own, and the number the user chose never sends to it.
TEST_F(HangUp, newcomerUnderTheAwayDevicesName_takesANumberOfItsOwnAndGetsNothing)
{
    const Adapter away{"ttyUSB0", "1-1", "A9X1"};
    plugIntoSysfs(m_line.sysfsDir(), away);
    const auto port = makePort();
    ASSERT_TRUE(openWith(*port, 1, "115200,n,8,1"));
    m_line.unplug();
    unplugFromSysfs(m_line.sysfsDir(), away);
    ASSERT_TRUE(waitForLine(*port, false));

    const PtyLine newcomer;
    plugIn(newcomer, {"ttyUSB0", "1-2", "B7Q2"});
    const auto shownAt = [&](int position) { return port->portEntries().at(position).tooltip; };
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownAt(1) == m_line.devicePath(); }, 10000))
        << "the newcomer is Com2";
    EXPECT_TRUE(port->absence().has_value()) << "Com1 is still away";

    ASSERT_TRUE(port->setPortOpen(false));
    EXPECT_FALSE(openWith(*port, 1, "115200,n,8,1")) << "Com1 stood for the away adapter only";
    sendRestoreCommand(*port);
    EXPECT_EQ(newcomer.read(1, std::chrono::milliseconds(100)), QByteArray());
}

// Where no udev runs, the directory watch sees the node itself, which some device managers
// make under another name and rename into place.
TEST_F(HangUp, deviceReturningByRename_isOpenedAgain)
{
    const auto port = makePort();
    ASSERT_NO_FATAL_FAILURE(openThenUnplug(*port));

    const PtyLine replugged;
    const QByteArray aside = QFile::encodeName(QFileInfo(m_line.deviceDir()).path() + "/ttyUSB0.new");
    ASSERT_TRUE(QFile::link(replugged.slaveName(), QFile::decodeName(aside)));
    ASSERT_EQ(::rename(aside.constData(), QFile::encodeName(m_line.devicePath()).constData()), 0);
    ASSERT_TRUE(waitForLine(*port, true)) << port->absence().value_or("").toStdString();
    sendRestoreCommand(*port);
    EXPECT_EQ(replugged.read(kCommand.size()), kCommand);
}

TEST_F(HangUp, closedWhileAway_freesItsNumberAndStaysClosedWhenTheDeviceReturns)
{
    const auto port = makePort();
    ASSERT_NO_FATAL_FAILURE(openThenUnplug(*port));
    ASSERT_TRUE(port->setPortOpen(false));
    EXPECT_EQ(port->absence(), std::nullopt);

    // The next device to come takes the number.
    const PtyLine newcomer;
    plugIn(newcomer, {"ttyUSB1", "", ""});
    const QString newcomerPath = m_line.deviceDir() + "/ttyUSB1";
    const auto shownAt = [&](int position) { return port->portEntries().at(position).tooltip; };
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shownAt(0) == newcomerPath || shownAt(1) == newcomerPath; }, 10000));
    EXPECT_EQ(shownAt(0), newcomerPath);

    const PtyLine replugged;
    plugIn(replugged, {"ttyUSB0", "", ""});
    const auto other = makePort();
    EXPECT_TRUE(openWith(*other, 1, "115200,n,8,1")) << "the returning device is free for the next open";
}

// A return refused by another program that takes no lock and tells nobody when it lets go, as
// ModemManager does: its close of the node opens the port, with no change of the device at all.
struct ReturnHolder {
    const char *name;
    const char *mode;
};

class ReturnRefusedByAnotherProgram : public HangUp, public testing::WithParamInterface<ReturnHolder> {};

TEST_P(ReturnRefusedByAnotherProgram, opensOnceItClosesTheDevice)
{
    const auto port = makePort();
    ASSERT_NO_FATAL_FAILURE(openThenUnplug(*port));
    const PtyLine replugged;
    auto holder =
        std::make_unique<PortHolder>(QStringList{PORT_HOLDER_PATH, GetParam().mode, replugged.slaveName()});
    ASSERT_TRUE(holder->holds());
    plugIn(replugged, {"ttyUSB0", "", ""});
    ASSERT_TRUE(QTest::qWaitFor([&] { return port->absence().value_or("").contains("is back"); }, 10000));
    EXPECT_TRUE(port->absence()->contains(QString::number(holder->pid()))) << port->absence()->toStdString();

    holder.reset();
    ASSERT_TRUE(waitForLine(*port, true)) << port->absence().value_or("").toStdString();
    sendRestoreCommand(*port);
    EXPECT_EQ(replugged.read(kCommand.size()), kCommand);
}

const ReturnHolder kReturnHolders[] = {
    {.name = "plainOpen", .mode = "open"},
    {.name = "exclusiveMode", .mode = "exclusive"},
    {.name = "flock", .mode = "flock"},
};

INSTANTIATE_TEST_SUITE_P(Holders, ReturnRefusedByAnotherProgram, testing::ValuesIn(kReturnHolders),
                         [](const testing::TestParamInfo<ReturnHolder> &info) { return info.param.name; });

// A holder that has the line only as its controlling terminal, with no descriptor on it, closes
// nothing when it ends: only the bound finds that it is gone.
class ReturnBound : public HangUp {
protected:
    static constexpr std::chrono::milliseconds kBound{1000};

    // Opens the port, pulls its line out and plugs `replugged` in while a holder, by `how`, has
    // it; once the port has found the return refused.
    std::unique_ptr<PortHolder> returnRefused(MSComm &port, const PtyLine &replugged, const char *how)
    {
        port.setReturnBound(kBound);
        openThenUnplug(port);
        if (HasFatalFailure())
            return nullptr;
        auto holder = std::make_unique<PortHolder>(QStringList{PORT_HOLDER_PATH, how, replugged.slaveName()});
        EXPECT_TRUE(holder->holds());
        plugIn(replugged, {"ttyUSB0", "", ""});
        EXPECT_TRUE(QTest::qWaitFor([&] { return port.absence().value_or("").contains("is back"); }, 10000));
        return holder;
    }
};

TEST_F(ReturnBound, aReleaseTheNodeDoesNotShow_isFoundOnceTheBoundHasPassed)
{
    const auto port = makePort();
    const PtyLine replugged;
    auto holder = returnRefused(*port, replugged, "ctty");
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(port->absence()->contains(QString::number(holder->pid()))) << port->absence()->toStdString();

    holder.reset();
    ASSERT_TRUE(waitForLine(*port, true)) << port->absence().value_or("").toStdString();
    sendRestoreCommand(*port);
    EXPECT_EQ(replugged.read(kCommand.size()), kCommand);
}

// Neither another program's close nor the bound opens a port the user has closed meanwhile.
TEST_F(ReturnBound, userClosesThePortWhileTheReturnWaits_nothingOpensTheLineAfterwards)
{
    const auto port = makePort();
    const PtyLine replugged;
    auto holder = returnRefused(*port, replugged, "open");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(port->setPortOpen(false));
    holder.reset();
    EXPECT_FALSE(QTest::qWaitFor([&] { return processHolds(replugged.slaveName()); }, 2 * kBound.count()))
        << "the closed port opened the line";
    EXPECT_EQ(port->portOpen(), false);
}

} // namespace
