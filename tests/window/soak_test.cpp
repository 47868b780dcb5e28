/*
 * Clicks the window's buttons over a pty and compares what arrives on the line with what was
 * clicked. One test repeats a round thousands of times, reading descriptor count and resident size
 * from /proc after a warm-up and again at the end. The other queues a burst of clicks and expects
 * a whole command for each.
 */
#include "formmain_fixture.h"

namespace {

// Listing the directory takes a descriptor too, but both readings include it, so it cancels out.
// QDir::System keeps the links to sockets and pipes, which lead to no file.
int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

using Soak = FormMainOnPty;

TEST_F(Soak, soak_tenThousandTogglesAndRestoresLeakNothingAndLoseNothing)
{
    constexpr int kRounds = 10000;
    // Caches and the allocator settle over these 500 rounds; the other 9500 may then add 1024 KiB
    // in all, about 110 bytes a round.
    constexpr int kWarmUp = 500;
    const QByteArray command("kestrow:RSTOR");
    // Bound by its rounds, each stopping the soak at the first wrong byte; how long a round takes
    // is a figure of the bench (click_bench's openRestoreCloseRound).
    const auto round = [&](int index) {
        click(openCom());
        click(restore());
        click(openCom());
        // Read only after the port is closed, so closing must not drop bytes still on their way.
        ASSERT_EQ(m_line.read(command.size(), std::chrono::seconds(5)), command) << "round " << index;
    };
    for (int i = 0; i < kWarmUp; ++i)
        ASSERT_NO_FATAL_FAILURE(round(i));
    const int descriptors = openDescriptors();
    const long resident = residentKiB();
    for (int i = kWarmUp; i < kRounds; ++i)
        ASSERT_NO_FATAL_FAILURE(round(i));

    EXPECT_EQ(m_line.read(1, std::chrono::milliseconds(100)), QByteArray()) << "nothing beyond the commands";
    EXPECT_LE(openDescriptors(), descriptors) << "a descriptor leaked";
#ifdef __SANITIZE_ADDRESS__
    // AddressSanitizer keeps freed memory in quarantine, so resident size says nothing here;
    // its leak checker covers this build instead.
    (void)resident;
#else
    EXPECT_LE(residentKiB() - resident, 1024L) << "resident memory grew";
#endif
    EXPECT_FALSE(portOpen());
}

TEST_F(Soak, hundredClicksQueuedInOneTurn_deliverHundredWholeCommands)
{
    click(openCom());
    ASSERT_TRUE(portOpen());
    const QPointF centre = QRectF(restore()->rect()).center();
    // Posted, not sent, so all 200 events are queued before the first is handled; 100 commands of
    // 13 bytes make the 1300 read below.
    for (int i = 0; i < 100; ++i) {
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QCoreApplication::postEvent(
                restore(), new QMouseEvent(type, centre, restore()->mapToGlobal(centre), Qt::LeftButton,
                                           type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                           Qt::NoModifier));
        }
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(m_line.read(1300), QByteArray("kestrow:RSTOR").repeated(100));
}

} // namespace
