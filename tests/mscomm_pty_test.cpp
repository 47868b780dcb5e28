/*
 * Drives an MSComm over a pseudo-terminal: the port opens one end by number as it would a serial
 * device, and the test reads at the other what arrived. The fixture makes a new line for each test
 * and builds ports whose resolver looks in that line's own directories, so number 1 stands for
 * this line. The tests cover the parameters applied on opening, the delivery of written bytes
 * across close and destruction, and opens that must be refused without touching the line.
 */
#include "mscomm.h"
#include "portholder.h"
#include "ptyline.h"
#include "restorecommand.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The length of "kestrow:RSTOR": seven letters, a colon and five letters.
constexpr qsizetype kCommandSize = 13;

class MSCommOnPty : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_line.isValid()); }

    MSComm makePort() const { return MSComm(PortResolver(m_line.deviceDir(), m_line.sysfsDir())); }

    // The setters' results are dropped, so a refused number or text has to show up as a failed
    // open. The failed-open cases rely on this: they hand over a bad value and look only at the
    // open and the port's last error.
    static bool openWith(MSComm &port, qint16 number, const QString &settings)
    {
        (void)port.setCommPort(number);
        (void)port.setSettings(settings);
        return port.setPortOpen(true);
    }

    PtyLine m_line;
};

struct LineCase {
    const char *settings;
    speed_t speed;
    bool twoStopBits;
    LineSettings atQt;
};

// GoogleTest finds this by argument-dependent lookup and prints the settings text in place of the
// struct's raw bytes.
void PrintTo(const LineCase &c, std::ostream *out)
{
    *out << c.settings;
}

class MSCommLineParameters : public MSCommOnPty, public testing::WithParamInterface<LineCase> {};

TEST_P(MSCommLineParameters, openAppliesExactlyTheTypedParameters)
{
    MSComm port = makePort();
    ASSERT_TRUE(openWith(port, 1, GetParam().settings)) << port.lastError().toStdString();

    const termios line = m_line.slaveTermios();
    EXPECT_EQ(cfgetospeed(&line), GetParam().speed);
    EXPECT_EQ(cfgetispeed(&line), GetParam().speed);
    EXPECT_EQ((line.c_cflag & CSTOPB) != 0, GetParam().twoStopBits);
    EXPECT_EQ(line.c_cflag & CRTSCTS, 0U) << "no hardware flow control";
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF), 0U) << "no software flow control";
    // The pty driver forces 8 data bits and no parity, so those are checked at Qt's level.
    EXPECT_EQ(port.appliedSettings(), GetParam().atQt);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, MSCommLineParameters,
    testing::Values(
        LineCase{"115200,n,8,1", B115200, false,
                 {115200, QSerialPort::NoParity, QSerialPort::Data8, QSerialPort::OneStop}},
        LineCase{"9600,e,7,2", B9600, true, {9600, QSerialPort::EvenParity, QSerialPort::Data7, QSerialPort::TwoStop}}));

TEST_F(MSCommOnPty, oneRestorePutsExactlyThirteenBytesOnTheLine)
{
    MSComm port = makePort();
    ASSERT_TRUE(openWith(port, 1, "115200,n,8,1"));
    sendRestoreCommand(port);
    EXPECT_EQ(m_line.read(kCommandSize), QByteArray("kestrow:RSTOR"));
    // Asks for a fourteenth byte and waits briefly for it; an empty result shows that no line end
    // or other extra byte follows the command.
    EXPECT_EQ(m_line.read(1, std::chrono::milliseconds(100)), QByteArray()) << "nothing after the command";
}

TEST_F(MSCommOnPty, twoRestoresArriveBackToBack)
{
    MSComm port = makePort();
    ASSERT_TRUE(openWith(port, 1, "115200,n,8,1"));
    sendRestoreCommand(port);
    sendRestoreCommand(port);
    EXPECT_EQ(m_line.read(2 * kCommandSize), QByteArray("kestrow:RSTORkestrow:RSTOR"));
}

TEST_F(MSCommOnPty, restoreThenCloseAtOnce_stillDeliversAllBytes)
{
    MSComm port = makePort();
    ASSERT_TRUE(openWith(port, 1, "115200,n,8,1"));
    sendRestoreCommand(port);
    // Closing right after the write must not discard bytes still queued: the line is read only
    // once the port is closed, and all 13 must be there.
    ASSERT_TRUE(port.setPortOpen(false));
    EXPECT_EQ(m_line.read(kCommandSize), QByteArray("kestrow:RSTOR"));
}

TEST_F(MSCommOnPty, restoreThenDestroy_stillDeliversAllBytesAndReleasesTheLine)
{
    {
        // The inner block ends the port's life without a call to setPortOpen(false), so
        // destruction alone must deliver the command and free the line. The second port below
        // could not open if the first still held it.
        MSComm port = makePort();
        ASSERT_TRUE(openWith(port, 1, "115200,n,8,1"));
        sendRestoreCommand(port);
    }
    EXPECT_EQ(m_line.read(kCommandSize), QByteArray("kestrow:RSTOR"));
    MSComm again = makePort();
    EXPECT_TRUE(openWith(again, 1, "115200,n,8,1")) << again.lastError().toStdString();
}

struct FailedOpen {
    const char *name;
    qint16 number;
    const char *settings;
    const char *reason;
};

void PrintTo(const FailedOpen &c, std::ostream *out)
{
    *out << c.name;
}

class MSCommFailedOpen : public MSCommOnPty, public testing::WithParamInterface<FailedOpen> {};

TEST_P(MSCommFailedOpen, failsLeavesNothingOpenAndTheLineUntouched)
{
    // Taken before the port exists, to be compared byte for byte with the state after the refused
    // open, so that a change to any speed or flag shows up.
    const termios before = m_line.slaveTermios();
    MSComm port = makePort();
    EXPECT_FALSE(openWith(port, GetParam().number, GetParam().settings));
    EXPECT_EQ(port.portOpen(), false);
    EXPECT_TRUE(port.lastError().contains(QLatin1StringView(GetParam().reason))) << port.lastError().toStdString();
    const termios after = m_line.slaveTermios();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "a refused open must not touch the line";
    // Sent in spite of the failed open: the command must be dropped, neither reaching the line nor
    // opening the port.
    sendRestoreCommand(port);
    EXPECT_EQ(m_line.read(1, std::chrono::milliseconds(50)), QByteArray()) << "a closed port sends nothing";
}

// Ports 0 and -4 are refused as numbers, 2 is a possible number with no device behind it, and the
// last two rows have a good number but bad settings. The lambda at the end makes the row's name
// part of the test's name, so names must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(
    Refused, MSCommFailedOpen,
    testing::Values(FailedOpen{"portZero", 0, "115200,n,8,1", "Com0: there is no such port"},
                    FailedOpen{"negativePort", -4, "115200,n,8,1", "Com-4: there is no such port"},
                    FailedOpen{"noDeviceBehindTheNumber", 2, "115200,n,8,1", "Com2: no serial device"},
                    FailedOpen{"refusedSettings", 1, "115200,x,8,1", "settings refused: parity"},
                    FailedOpen{"zeroBaud", 1, "0,n,8,1", "settings refused: the baud rate"}),
    [](const testing::TestParamInfo<FailedOpen> &info) { return info.param.name; });

// A refused text also cancels the good one before it: with 9600,n,8,1 accepted first and
// 115200,n,8 refused next, the open has to fail and not fall back to 9600.
TEST_F(MSCommOnPty, refusedTextAfterAGoodOne_doesNotOpenWithTheOldParameters)
{
    MSComm port = makePort();
    ASSERT_TRUE(port.setSettings("9600,n,8,1"));
    EXPECT_FALSE(port.setSettings("115200,n,8"));
    (void)port.setCommPort(1);
    EXPECT_FALSE(port.setPortOpen(true));
    EXPECT_EQ(port.portOpen(), false);
}

TEST_F(MSCommOnPty, outputOnAClosedPort_failsAndSaysSo)
{
    MSComm port = makePort();
    EXPECT_FALSE(port.setOutput("kestrow:RSTOR"));
    EXPECT_TRUE(port.lastError().contains("not open"));
    // Closing a port that is not open counts as a failure too.
    EXPECT_FALSE(port.setPortOpen(false));
}

TEST_F(MSCommOnPty, choosingAnotherPortWhileOpen_isRefused)
{
    MSComm port = makePort();
    ASSERT_TRUE(openWith(port, 1, "115200,n,8,1"));
    EXPECT_FALSE(port.setCommPort(2));
    // A second open is refused as well, but the refusal must leave the first open in force, as the
    // next line checks.
    EXPECT_FALSE(port.setPortOpen(true));
    EXPECT_EQ(port.portOpen(), true);
}

TEST_F(MSCommOnPty, deviceHeldByAnotherProcess_failsAndIsNotTakenOver)
{
    PortHolder holder(m_line.devicePath());
    // Asserted first, since without a live holder nothing would keep the open below from
    // succeeding.
    ASSERT_TRUE(holder.holds());
    MSComm port = makePort();
    EXPECT_FALSE(openWith(port, 1, "115200,n,8,1"));
    EXPECT_TRUE(port.lastError().contains("in use by another program")) << port.lastError().toStdString();
    // The refusal must come from leaving the holder alone: it still runs after the attempt.
    EXPECT_EQ(holder.process().state(), QProcess::Running);
}

} // namespace
