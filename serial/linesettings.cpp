#include "linesettings.h"

#include <QCoreApplication>
#include <QList>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 kMinBaud = 50;
constexpr qint64 kMaxBaud = 4'000'000;

SettingsParse refuse(const char *why)
{
    return {std::nullopt, QCoreApplication::translate("LineSettings", why)};
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Spaces and tabs around a field are what a user types without meaning anything by them.
QStringView trimmed(QStringView field)
{
    while (!field.isEmpty() && isBlank(field.front()))
        field = field.sliced(1);
    while (!field.isEmpty() && isBlank(field.back()))
        field.chop(1);
    return field;
}

// Characters that show nothing, or nothing the user can tell from a space: formatting marks
// (a right-to-left mark, a zero-width space), controls and line breaks.
bool isInvisible(char32_t c)
{
    if (c == u'\t')
        return false;
    switch (QChar::category(c)) {
    case QChar::Other_Format:
    case QChar::Other_Control:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph: return true;
    default: return false;
    }
}

// What the user reads before a character: the text up to it, or its last part in a long text.
QString before(const QString &text, qsizetype at)
{
    constexpr qsizetype kShown = 20;
    return at <= kShown ? text.left(at) : u'…' + text.mid(at - kShown, kShown);
}

// Names the first invisible character by its code point and what precedes it, or gives nothing.
std::optional<QString> invisibleCharacter(const QString &text)
{
    qsizetype at = 0;
    for (const char32_t c : text.toUcs4()) {
        if (isInvisible(c)) {
            const QString codePoint = QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
            return at == 0 ? QCoreApplication::translate("LineSettings",
                                                         "there is an invisible character, %1, at the start; "
                                                         "delete it")
                                 .arg(codePoint)
                           : QCoreApplication::translate("LineSettings",
                                                         "there is an invisible character, %1, after \"%2\"; "
                                                         "delete it")
                                 .arg(codePoint, before(text, at));
        }
        at += QChar::requiresSurrogates(c) ? 2 : 1;
    }
    return std::nullopt;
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

SettingsParse parseSettings(QStringView typed)
{
    // An input method types full-width digits, "，" and the ideographic space; NFKC folds each
    // to its ASCII form.
    const QString text = typed.toString().normalized(QString::NormalizationForm_KC);
    if (const std::optional<QString> invisible = invisibleCharacter(text))
        return {std::nullopt, *invisible};

    QList<QStringView> fields = QStringView(text).split(u',');
    for (QStringView &field : fields)
        field = trimmed(field);
    const bool blankInAField = std::any_of(fields.begin(), fields.end(), [](QStringView field) {
        return std::any_of(field.begin(), field.end(), isBlank);
    });
    if (blankInAField)
        return refuse(
            QT_TRANSLATE_NOOP("LineSettings", "fields are separated by commas, as in 115200,n,8,1"));
    if (fields.size() != 4)
        return refuse(QT_TRANSLATE_NOOP("LineSettings",
                                        "it needs four fields, baud,parity,data,stop, as in 115200,n,8,1"));

    LineSettings settings;
    if (const auto baud = parseBaud(fields[0]))
        settings.baudRate = *baud;
    else
        return refuse(
            QT_TRANSLATE_NOOP("LineSettings", "the baud rate must be a whole number from 50 to 4000000"));

    if (const auto parity = parseParity(fields[1]))
        settings.parity = *parity;
    else
        return refuse(QT_TRANSLATE_NOOP("LineSettings", "parity must be n, e, o, m or s"));

    if (const auto dataBits = parseDataBits(fields[2]))
        settings.dataBits = *dataBits;
    else
        return refuse(QT_TRANSLATE_NOOP("LineSettings", "data bits must be 5, 6, 7 or 8"));

    if (fields[3] == u"1")
        settings.stopBits = QSerialPort::OneStop;
    else if (fields[3] == u"2")
        settings.stopBits = QSerialPort::TwoStop;
    // A Linux tty has no setting for one and a half stop bits; opening with one instead would
    // put the command on the line in a frame the user did not ask for.
    else if (fields[3] == u"1.5")
        return refuse(QT_TRANSLATE_NOOP("LineSettings", "1.5 stop bits cannot be set on Linux; use 1 or 2"));
    else
        return refuse(QT_TRANSLATE_NOOP("LineSettings", "stop bits must be 1 or 2"));

    return {settings, {}};
}
