#include "handlers/restorecommand.h"
#include "mscomm_fixture.h"
#include "qtprinting.h"

#include <QFile>

namespace {

using HangUpBeforeTheNodeGoes = MSCommOnPty;

// The hang-up is read while the device's node is still there, as until udev removes it; the
// old node cannot be opened, here a link that leads nowhere. The port waits for the device
// quietly: its absence says "is gone" from the hang-up until the device is back.
TEST_F(HangUpBeforeTheNodeGoes, theAbsenceSaysGoneUntilTheDeviceIsBack)
{
    const auto port = makePort();
    ASSERT_TRUE(openWith(*port, 1, QStringLiteral("115200,n,8,1")));
    QStringList absences;
    QObject::connect(port.get(), &MSComm::absenceChanged,
                     [&] { absences.append(port->absence().value_or(QStringLiteral("(present)"))); });
    m_line.unplug();
    ASSERT_TRUE(QFile::link(m_line.deviceDir() + QStringLiteral("/gone"), m_line.devicePath()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return port->state() != MSComm::State::Reopening && absences.size() >= 3; }, 10000))
        << absences.join(" / ").toStdString();
    QTest::qWait(100);
    const QString gone = m_line.devicePath() + " is gone; the port opens it again when it returns";
    EXPECT_EQ(absences, QStringList(absences.size(), gone)) << "the reopen of the old node was tried";
    EXPECT_EQ(port->absence(), gone);

    const PtyLine replugged;
    ASSERT_TRUE(QFile::remove(m_line.devicePath()));
    ASSERT_TRUE(QFile::link(replugged.slaveName(), m_line.devicePath()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !port->absence(); }, 10000))
        << absences.join(" / ").toStdString();
    EXPECT_EQ(absences.mid(0, absences.size() - 1), QStringList(absences.size() - 1, gone));
    sendRestoreCommand(*port);
    EXPECT_EQ(replugged.read(kCommand.size()), kCommand);
}

} // namespace
