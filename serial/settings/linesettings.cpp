#include "settings/linesettings.h"

#include <QList>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 kMinBaud = 50;
constexpr qint64 kMaxBaud = 4'000'000;

using Field = SettingsFault::Field;

SettingsParse refuse(Field field)
{
    return {std::nullopt, {.field = field}};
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

// Code points that show nothing wherever they stand (Unicode's default-ignorable ones: variation
// selectors, the combining grapheme joiner, the Hangul fillers, tags, ...) and blanks that are
// not spaces, such as the empty braille pattern.
bool showsNothing(char32_t c)
{
    struct Range {
        char32_t first;
        char32_t last;
    };
    static constexpr Range kRanges[] = {
        {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160}, {0x17B4, 0x17B5},
        {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x206F}, {0x2800, 0x2800},
        {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8},
        {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
    };
    return std::any_of(std::begin(kRanges), std::end(kRanges),
                       [c](Range range) { return c >= range.first && c <= range.last; });
}

// Characters the user cannot see, or cannot tell from a space: formatting marks (a
// right-to-left mark, a zero-width space), controls, line breaks and those that show nothing.
bool isInvisible(char32_t c)
{
    if (c == u'\t')
        return false;
    switch (QChar::category(c)) {
    case QChar::Other_Format:
    case QChar::Other_Control:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph: return true;
    default: return showsNothing(c);
    }
}

// What the user reads before a character: the text up to it, or its last part in a long text.
QString before(const QString &text, qsizetype at)
{
    constexpr qsizetype kShown = 20;
    return at <= kShown ? text.left(at) : u'…' + text.mid(at - kShown, kShown);
}

// The first invisible character, as typed, and what precedes it.
std::optional<SettingsFault> invisibleCharacter(const QString &text)
{
    qsizetype at = 0;
    for (const char32_t c : text.toUcs4()) {
        if (isInvisible(c))
            return SettingsFault{Field::InvisibleCharacter, c, before(text, at)};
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

std::optional<Parity> parseParity(QStringView field)
{
    if (field.size() != 1)
        return std::nullopt;
    // Either case names the same parity.
    switch (field.front().toLower().toLatin1()) {
    case 'n': return Parity::None;
    case 'e': return Parity::Even;
    case 'o': return Parity::Odd;
    case 'm': return Parity::Mark;
    case 's': return Parity::Space;
    default: return std::nullopt;
    }
}

std::optional<int> parseDataBits(QStringView field)
{
    if (field.size() != 1)
        return std::nullopt;
    switch (field.front().toLatin1()) {
    case '5': return 5;
    case '6': return 6;
    case '7': return 7;
    case '8': return 8;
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
    // Named as typed: folding may turn one invisible character into another.
    if (std::optional<SettingsFault> invisible = invisibleCharacter(typed.toString()))
        return {std::nullopt, *invisible};
    // An input method types full-width digits, "，" and the ideographic space; NFKC folds each
    // to its ASCII form.
    const QString text = typed.toString().normalized(QString::NormalizationForm_KC);

    QList<QStringView> fields = QStringView(text).split(u',');
    for (QStringView &field : fields)
        field = trimmed(field);
    const bool blankInAField = std::any_of(fields.begin(), fields.end(), [](QStringView field) {
        return std::any_of(field.begin(), field.end(), isBlank);
    });
    if (blankInAField)
        return refuse(Field::Separators);
    if (fields.size() != 4)
        return refuse(Field::FieldCount);

    LineSettings settings;
    if (const auto baud = parseBaud(fields[0]))
        settings.baudRate = *baud;
    else
        return refuse(Field::BaudRate);

    if (const auto parity = parseParity(fields[1]))
        settings.parity = *parity;
    else
        return refuse(Field::Parity);

    if (const auto dataBits = parseDataBits(fields[2]))
        settings.dataBits = *dataBits;
    else
        return refuse(Field::DataBits);

    if (fields[3] == u"1")
        settings.stopBits = 1;
    else if (fields[3] == u"2")
        settings.stopBits = 2;
    // A Linux tty has no setting for one and a half stop bits; opening with one instead would
    // put the command on the line in a frame the user did not ask for.
    else if (fields[3] == u"1.5")
        return refuse(Field::HalfStopBit);
    else
        return refuse(Field::StopBits);

    return {settings, {}};
}
