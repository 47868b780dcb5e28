/*
 * Checks parseSettings() against two tables: texts it must take, each with the exact parameters
 * expected, and texts it must refuse, each with words the refusal must contain. Both tables feed
 * value-parameterised tests, so each row runs as a test of its own and a new case needs only a new
 * row. A parse counts as accepted when it holds settings; otherwise its refusal text says which
 * field was wrong.
 */
#include "linesettings.h"

#include <gtest/gtest.h>

namespace {

struct Accepted {
    const char *text;
    LineSettings settings;
};

class SettingsAccepted : public testing::TestWithParam<Accepted> {};

TEST_P(SettingsAccepted, givesExactlyTheTypedParameters)
{
    const SettingsParse parse = parseSettings(QString::fromUtf8(GetParam().text));
    // Asserted, not expected: the next line dereferences the settings, which is valid only when
    // the parse gave some.
    ASSERT_TRUE(parse.settings) << GetParam().text << ": " << parse.refusal.toStdString();
    EXPECT_EQ(*parse.settings, GetParam().settings);
}

// The rows reach both ends of the baud range, 50 and 4000000; the refused table holds their
// neighbours 49 and 4000001. 123457 shows that a rate need not be a standard one, and E beside e
// that the parity letter may be of either case.
INSTANTIATE_TEST_SUITE_P(
    Grammar, SettingsAccepted,
    testing::Values(
        Accepted{"115200,n,8,1", {115200, QSerialPort::NoParity, QSerialPort::Data8, QSerialPort::OneStop}},
        Accepted{"9600,e,7,2", {9600, QSerialPort::EvenParity, QSerialPort::Data7, QSerialPort::TwoStop}},
        Accepted{"9600,E,7,1", {9600, QSerialPort::EvenParity, QSerialPort::Data7, QSerialPort::OneStop}},
        Accepted{"50,o,5,1", {50, QSerialPort::OddParity, QSerialPort::Data5, QSerialPort::OneStop}},
        Accepted{"4000000,M,6,2", {4000000, QSerialPort::MarkParity, QSerialPort::Data6, QSerialPort::TwoStop}},
        Accepted{"250000,s,8,1", {250000, QSerialPort::SpaceParity, QSerialPort::Data8, QSerialPort::OneStop}},
        Accepted{"123457,N,8,1", {123457, QSerialPort::NoParity, QSerialPort::Data8, QSerialPort::OneStop}}));

struct Refused {
    // A QString and not a char pointer, since some rows are built at run time, such as the one
    // with 100000 nines.
    QString text;
    const char *why;
};

class SettingsRefused : public testing::TestWithParam<Refused> {};

TEST_P(SettingsRefused, namesTheWrongField)
{
    const SettingsParse parse = parseSettings(GetParam().text);
    EXPECT_FALSE(parse.settings) << GetParam().text.toStdString();
    // Only part of the refusal is matched, so the wording around the field's name may change. The
    // printed text is cut to 40 characters because two rows are at least 100000 long.
    EXPECT_TRUE(parse.refusal.contains(QLatin1StringView(GetParam().why)))
        << GetParam().text.left(40).toStdString() << " -> " << parse.refusal.toStdString();
}

// Every text here is one the tool must never open a port with.
const Refused kRefused[] = {
    {"", "four fields"},
    {"115200", "four fields"},
    {"115200,n,8", "four fields"},
    {"115200,n,8,1,", "four fields"},
    {",,,", "baud"},
    {"0,n,8,1", "baud"},
    {"49,n,8,1", "baud"},
    {"4000001,n,8,1", "baud"},
    {"-9600,n,8,1", "baud"},
    {"+9600,n,8,1", "baud"},
    {"12345678901234567890,n,8,1", "baud"},
    {"9600.0,n,8,1", "baud"},
    {"0x2580,n,8,1", "baud"},
    {" 115200,n,8,1", "baud"},
    {"115200 ,n,8,1", "baud"},
    {QString::fromUtf8("١١٥٢٠٠,n,8,1"), "baud"},
    {QString::fromUtf8("１１５２００,n,8,1"), "baud"},
    {"115200,x,8,1", "parity"},
    {"115200,,8,1", "parity"},
    {"115200,no,8,1", "parity"},
    {"115200, n,8,1", "parity"},
    {QString::fromUtf8("115200,ｎ,8,1"), "parity"},
    {"115200,n,9,1", "data bits"},
    {"115200,n,4,1", "data bits"},
    {"115200,n,08,1", "data bits"},
    {"115200,n,8,3", "stop bits"},
    {"115200,n,8,0", "stop bits"},
    {"115200,n,8,1 ", "stop bits"},
    {"115200,n,8,1\n", "stop bits"},
    {"115200,n,8,", "stop bits"},
    {"115200;n;8;1", "four fields"},
#ifndef Q_OS_WIN
    {"115200,n,8,1.5", "1.5 stop bits"},
#endif
    {QString(100000, u'9') + QStringLiteral(",n,8,1"), "baud"},
    {QString(100000, u','), "four fields"},
};

INSTANTIATE_TEST_SUITE_P(Grammar, SettingsRefused, testing::ValuesIn(kRefused));

} // namespace
