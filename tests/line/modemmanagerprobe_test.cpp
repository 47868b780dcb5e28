#include "asnobody.h"
#include "devices/devicefactssource.h"
#include "devices/modemmanager.h"
#include "line/reasons.h"
#include "mscomm_fixture.h"
#include "portholder.h"
#include "qtprinting.h"
#include "withoutsysadmin.h"

#include <QFile>

#include <memory>

namespace {

// A device that ModemManager's filter takes, or one it leaves alone, as udev would tell of it;
// the test may change which it is.
class ProbedFacts final : public DeviceFactsSource {
public:
    explicit ProbedFacts(std::shared_ptr<bool> probed) : m_probed(std::move(probed)) {}

    DeviceFacts factsOf(const QString &devicePath) const override
    {
        DeviceFacts facts;
        facts.path = devicePath;
        facts.modemManagerCandidate = *m_probed;
        facts.portsOfDevice = 2;
        return facts;
    }

private:
    std::shared_ptr<bool> m_probed;
};

class ModemManagerOnPty : public MSCommOnPty {
protected:
    std::unique_ptr<MSComm> makeProbedPort() const
    {
        return std::make_unique<MSComm>(SystemRoots{m_line.deviceDir(), m_line.sysfsDir()},
                                        std::make_unique<ProbedFacts>(m_probed));
    }

    // A process named as ModemManager is, which holds nothing or the line in exclusive mode;
    // started now, as ModemManager when it probes a new device.
    std::unique_ptr<PortHolder> startModemManager(bool holdsTheLine)
    {
        const QString program = m_bin.copy(PORT_HOLDER_PATH, QStringLiteral("ModemManager"));
        return std::make_unique<PortHolder>(holdsTheLine
                                                ? QStringList{program, "exclusive", m_line.slaveName()}
                                                : QStringList{program, "idle"});
    }

    // What the open says of ModemManager's process, as the port finds it.
    QString suspected() const
    {
        const std::optional<modemmanager::Process> process = modemmanager::findProcess();
        return process ? reasons::modemManagerMayBeProbing(m_line.devicePath(), process->pid) : QString();
    }

    std::shared_ptr<bool> m_probed = std::make_shared<bool>(true);
    ProgramCopies m_bin;
};

struct ProbeCase {
    const char *name;
    bool probed;
    // ModemManager has the line in exclusive mode, and the tool may not open it there.
    bool exclusive = false;
    // What the open says: ModemManager's suspicion, another program's exclusive mode, or
    // nothing, as it opens.
    enum class Says { Suspicion, InUse, Opens } says = Says::Opens;
};

void PrintTo(const ProbeCase &row, std::ostream *out)
{
    *out << row.name;
}

class ModemManagerUsersOpen : public ModemManagerOnPty, public testing::WithParamInterface<ProbeCase> {};

// An ordinary user sees neither ModemManager's descriptor nor its exclusive mode's owner: on a
// port its filter takes, while it may still probe, the open names it as the likely holder.
TEST_P(ModemManagerUsersOpen, namesModemManagerOnlyWhereItMayBeProbing)
{
    *m_probed = GetParam().probed;
    const auto modemManager = startModemManager(GetParam().exclusive);
    ASSERT_TRUE(modemManager->holds());
    const auto port = makeProbedPort();
    (void)port->setCommPort(1);
    bool opened = false;
    {
        const WithoutSysAdmin ordinary;
        ASSERT_TRUE(ordinary.isLowered());
        opened = openwait::open(*port);
    }
    switch (GetParam().says) {
    case ProbeCase::Says::Suspicion:
        EXPECT_FALSE(opened);
        EXPECT_EQ(port->lastError(), suspected());
        break;
    case ProbeCase::Says::InUse:
        EXPECT_FALSE(opened);
        EXPECT_EQ(port->lastError(), reasons::inUseByAnotherProgram(m_line.devicePath()));
        break;
    case ProbeCase::Says::Opens: EXPECT_TRUE(opened) << port->lastError().toStdString(); break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ports, ModemManagerUsersOpen,
    testing::Values(
        ProbeCase{.name = "searchFindsNobody", .probed = true, .says = ProbeCase::Says::Suspicion},
        ProbeCase{.name = "searchFindsNobodyOnAPortItLeavesAlone", .probed = false},
        ProbeCase{
            .name = "exclusiveMode", .probed = true, .exclusive = true, .says = ProbeCase::Says::Suspicion},
        ProbeCase{.name = "exclusiveModeOnAPortItLeavesAlone",
                  .probed = false,
                  .exclusive = true,
                  .says = ProbeCase::Says::InUse}),
    [](const testing::TestParamInfo<ProbeCase> &info) { return info.param.name; });

// The device that returns was the user's open line a moment ago: a probe that may have begun
// since is no reason to refuse it, and only a holder that is seen refuses it.
TEST_F(ModemManagerOnPty, reopenOfAReturningDevice_isNotRefusedOnSuspicionAlone)
{
    *m_probed = false;
    const auto port = makeProbedPort();
    ASSERT_TRUE(openWith(*port, 1, QStringLiteral("115200,n,8,1"))) << port->lastError().toStdString();
    m_line.unplug();
    ASSERT_TRUE(QTest::qWaitFor([&] { return port->absence().has_value(); }, 10000));
    // Started once the line has hung up: it would keep the pty's master open otherwise.
    *m_probed = true;
    const auto modemManager = startModemManager(false);
    ASSERT_TRUE(modemManager->holds());

    const PtyLine replugged;
    ASSERT_TRUE(QFile::link(replugged.slaveName(), m_line.devicePath()));
    ASSERT_TRUE(modemmanager::mayBeProbing(ProbedFacts(m_probed).factsOf(m_line.devicePath()),
                                           modemmanager::findProcess(),
                                           modemmanager::nodeAge(m_line.devicePath())))
        << "a user's open of the device would be refused now";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return port->state() != MSComm::State::Away && port->state() != MSComm::State::Reopening; },
        10000));
    EXPECT_EQ(port->state(), MSComm::State::Open) << port->absence().value_or("").toStdString();
}

} // namespace
