#include "formmain_fixture.h"
#include "portholder.h"
#include "refusedsettings.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

std::chrono::microseconds cpuTime()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto toMicros = [](const timeval &t) { return std::chrono::microseconds(t.tv_sec * 1000000LL + t.tv_usec); };
    return toMicros(usage.ru_utime) + toMicros(usage.ru_stime);
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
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

using Reliability = FormMainOnPty;

TEST_F(Reliability, deviceGoneWhileOpen_staysIdleAndTheNextClickCloses)
{
    click(openCom());
    ASSERT_TRUE(portOpen());
    m_line.unplug();

    click(restore());
    const auto before = cpuTime();
    QTest::qWait(1000);
    const auto spent = cpuTime() - before;
    EXPECT_LT(spent, std::chrono::milliseconds(100)) << "the process must stay idle after the hang-up";
    EXPECT_TRUE(portOpen()) << "the port stays open until the user closes it";
    EXPECT_EQ(openCom()->text(), "OFF");

    click(openCom());
    EXPECT_FALSE(portOpen());
    EXPECT_EQ(openCom()->text(), "ON");
    EXPECT_FALSE(selector()->isLocked());

    // The adapter comes back, as another pty behind the same name.
    PtyLine replugged;
    ASSERT_TRUE(QFile::link(replugged.slaveName(), m_line.devicePath()));
    click(openCom());
    ASSERT_TRUE(portOpen()) << port()->lastError().toStdString();
    click(restore());
    EXPECT_EQ(replugged.read(13), QByteArray("kestrow:RSTOR"));
}

TEST_F(Reliability, deviceHeldByAnotherProgram_showsTheBoxAndLeavesItsLineAlone)
{
    PortHolder holder(m_line.devicePath());
    ASSERT_TRUE(holder.holds());
    const termios held = m_line.slaveTermios();
    const SeenBox box = clickExpectingBox(openCom());
    EXPECT_EQ(box.text, "Open Com Err");
    EXPECT_TRUE(box.detail.endsWith("is in use by another program")) << box.detail.toStdString();
    EXPECT_FALSE(portOpen());
    const termios after = m_line.slaveTermios();
    EXPECT_EQ(std::memcmp(&held, &after, sizeof held), 0);
    EXPECT_EQ(holder.process().state(), QProcess::Running);
}

TEST_F(Reliability, staleLockOfAKilledProgram_doesNotBlockTheNextOpen)
{
    PortHolder holder(m_line.devicePath());
    ASSERT_TRUE(holder.holds());
    holder.process().kill();
    ASSERT_TRUE(holder.process().waitForFinished(5000));

    click(openCom());
    EXPECT_TRUE(portOpen()) << port()->lastError().toStdString();
    click(restore());
    EXPECT_EQ(m_line.read(13), QByteArray("kestrow:RSTOR"));
}

TEST(PermissionDenied, anUnprivilegedUserGetsTheBoxWithTheDialoutHint)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to start the probe as another user";
    if (QStandardPaths::findExecutable("setpriv").isEmpty())
        GTEST_SKIP() << "setpriv is not installed";
    PtyLine line;
    ASSERT_TRUE(line.isValid());
    // The user may see the device directory, but the pty slave is root's alone (mode 0620).
    QTemporaryDir bin;
    const QString probe = bin.filePath("open_probe");
    ASSERT_TRUE(QFile::copy(QStringLiteral(OPEN_PROBE_PATH), probe));
    for (const QString &path : {bin.path(), probe, QFileInfo(line.deviceDir()).path(), line.deviceDir()})
        ::chmod(path.toLocal8Bit().constData(), 0755);
    ::fchmod(line.slave(), 0600);

    QProcess process;
    process.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", probe, line.deviceDir(),
                              line.sysfsDir()});
    ASSERT_TRUE(process.waitForFinished(10000));
    const QStringList output = QString::fromLocal8Bit(process.readAllStandardOutput()).split('\n');
    ASSERT_GE(output.size(), 3) << process.readAllStandardError().toStdString();
    EXPECT_EQ(output[0], "closed");
    EXPECT_EQ(output[1], "Open Com Err");
    EXPECT_EQ(output[2], line.devicePath() + QStringLiteral(": permission denied — join the dialout group, then log in again"));
}

TEST_F(Reliability, soak_tenThousandTogglesAndRestoresLeakNothingAndLoseNothing)
{
    constexpr int kRounds = 10000;
    constexpr int kWarmUp = 500;
    QByteArray received;
    received.reserve(kRounds * 13);
    const auto round = [&] {
        click(openCom());
        click(restore());
        click(openCom());
        received += m_line.read(received.size() % 13 + 13 - received.size() % 13, std::chrono::seconds(5));
    };
    for (int i = 0; i < kWarmUp; ++i)
        round();
    const int descriptors = openDescriptors();
    const long resident = residentKiB();
    for (int i = kWarmUp; i < kRounds; ++i)
        round();

    EXPECT_LE(openDescriptors(), descriptors) << "a descriptor leaked";
#ifdef __SANITIZE_ADDRESS__
    // AddressSanitizer keeps freed memory in quarantine, so resident size says nothing here;
    // its leak checker covers this build instead.
    (void)resident;
#else
    EXPECT_LE(residentKiB() - resident, 1024L) << "resident memory grew";
#endif
    ASSERT_EQ(received.size(), kRounds * 13);
    EXPECT_EQ(received, QByteArray("kestrow:RSTOR").repeated(kRounds));
    EXPECT_FALSE(portOpen());
}

TEST_F(Reliability, hundredClicksQueuedInOneTurn_deliverHundredWholeCommands)
{
    click(openCom());
    ASSERT_TRUE(portOpen());
    const QPointF centre = QRectF(restore()->rect()).center();
    for (int i = 0; i < 100; ++i) {
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QCoreApplication::postEvent(restore(), new QMouseEvent(type, centre, restore()->mapToGlobal(centre),
                                                                   Qt::LeftButton, type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                                   Qt::NoModifier));
        }
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(m_line.read(1300), QByteArray("kestrow:RSTOR").repeated(100));
}

class RefusedAtTheWindow : public FormMainOnPty, public testing::WithParamInterface<RefusedSettings> {};

TEST_P(RefusedAtTheWindow, showsTheBoxAndLeavesThePortClosed)
{
    const QString &text = GetParam().text;
    settings()->clear();
    // QTest types printable ASCII only; the rest arrives as a paste would.
    const bool typeable = text.size() < 64 && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x7F;
    });
    if (typeable)
        QTest::keyClicks(settings(), text);
    else
        settings()->setText(text);
    ASSERT_EQ(settings()->text(), text.left(settings()->maxLength()));
    const SeenBox box = clickExpectingBox(openCom());
    EXPECT_EQ(box.text, "Open Com Err");
    EXPECT_TRUE(box.detail.startsWith("settings refused: ")) << box.detail.toStdString();
    EXPECT_FALSE(portOpen());
    EXPECT_EQ(openCom()->text(), "打开串口");
}

INSTANTIATE_TEST_SUITE_P(Grammar, RefusedAtTheWindow, testing::ValuesIn(kRefusedSettings));

} // namespace
