#include "linesettings.h"

#include <QList>

#include <cmath>

namespace {

constexpr qint64 kMinBaud = 50;
constexpr qint64 kMaxBaud = 4'000'000;

SettingsParse refuse(const QString &why)
{
    return {std::nullopt, why};
}

bool isAsciiDigits(QStringView field)
{
    if (field.isEmpty())
        return false;
    for (QChar c : field) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// Stops reading digits once the value is past the largest rate, so no length can overflow.
std::optional<qint32> parseBaud(QStringView field)
{
    if (!isAsciiDigits(field))
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : field) {
        value = value * 10 + (c.unicode() - u'0');
        if (value > kMaxBaud)
            return std::nullopt;
    }
    if (value < kMinBaud)
        return std::nullopt;
    return static_cast<qint32>(value);
}

std::optional<QSerialPort::Parity> parseParity(QStringView field)
{
    if (field.size() != 1)
        return std::nullopt;
    // Either case names the same parity.
    switch (field.front().toLower().toLatin1()) {
    case 'n': return QSerialPort::NoParity;
    case 'e': return QSerialPort::EvenParity;
    case 'o': return QSerialPort::OddParity;
    case 'm': return QSerialPort::MarkParity;
    case 's': return QSerialPort::SpaceParity;
    default: return std::nullopt;
    }
}

std::optional<QSerialPort::DataBits> parseDataBits(QStringView field)
{
    if (field.size() != 1)
        return std::nullopt;
    switch (field.front().toLatin1()) {
    case '5': return QSerialPort::Data5;
    case '6': return QSerialPort::Data6;
    case '7': return QSerialPort::Data7;
    case '8': return QSerialPort::Data8;
    default: return std::nullopt;
    }
}

} // namespace

bool carriesTypedRate(qint32 typed, qint32 applied)
{
    return std::abs(double(applied) - double(typed)) <= linesettings::kBaudTolerance * double(typed);
}

bool carriesAsTyped(const LineSettings &typed, const LineSettings &applied)
{
    return carriesTypedRate(typed.baudRate, applied.baudRate) && applied.dataBits == typed.dataBits &&
           applied.parity == typed.parity && applied.stopBits == typed.stopBits;
}

SettingsParse parseSettings(QStringView text)
{
    const QList<QStringView> fields = text.split(u',');
    if (fields.size() != 4)
        return refuse(QStringLiteral("it needs four fields, baud,parity,data,stop, as in 115200,n,8,1"));

    LineSettings settings;
    if (const auto baud = parseBaud(fields[0]))
        settings.baudRate = *baud;
    else
        return refuse(QStringLiteral("the baud rate must be a whole number from 50 to 4000000"));

    if (const auto parity = parseParity(fields[1]))
        settings.parity = *parity;
    else
        return refuse(QStringLiteral("parity must be n, e, o, m or s"));

    if (const auto dataBits = parseDataBits(fields[2]))
        settings.dataBits = *dataBits;
    else
        return refuse(QStringLiteral("data bits must be 5, 6, 7 or 8"));

    if (fields[3] == u"1")
        settings.stopBits = QSerialPort::OneStop;
    else if (fields[3] == u"2")
        settings.stopBits = QSerialPort::TwoStop;
    // A Linux tty has no setting for one and a half stop bits; opening with one instead would
    // put the command on the line in a frame the user did not ask for.
    else if (fields[3] == u"1.5")
        return refuse(QStringLiteral("1.5 stop bits cannot be set on Linux; use 1 or 2"));
    else
        return refuse(QStringLiteral("stop bits must be 1 or 2"));

    return {settings, {}};
}
