#include "devices/outsidetext.h"

namespace {

bool isControl(char16_t code)
{
    return code < 0x20 || (code >= 0x7f && code <= 0x9f);
}

bool breaksOrReorders(char16_t code)
{
    return code == 0x2028 || code == 0x2029 || (code >= 0x202a && code <= 0x202e) ||
           (code >= 0x2066 && code <= 0x2069);
}

} // namespace

QString outsidetext::shown(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar character : text) {
        const char16_t code = character.unicode();
        if (isControl(code))
            result += QStringLiteral("\\x%1").arg(uint(code), 2, 16, QLatin1Char('0'));
        else if (breaksOrReorders(code))
            result += QStringLiteral("U+%1").arg(uint(code), 4, 16, QLatin1Char('0')).toUpper();
        else
            result += character;
    }
    return result;
}
