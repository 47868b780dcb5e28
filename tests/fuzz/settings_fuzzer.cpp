// Feeds arbitrary bytes to the settings parser. Whatever it accepts must be ASCII once folded,
// with no blank but spaces and tabs, and a text it can write back and read again to the same
// settings.
#include "line/reasons.h"
#include "settings/linesettings.h"

#include <cstdint>
#include <cstdlib>

namespace {

QString format(const LineSettings &settings)
{
    const char parity = settings.parity == Parity::None   ? 'n'
                        : settings.parity == Parity::Even ? 'e'
                        : settings.parity == Parity::Odd  ? 'o'
                        : settings.parity == Parity::Mark ? 'm'
                                                          : 's';
    const char *stop = settings.stopBits == 2 ? "2" : settings.stopBits == 1 ? "1" : "1.5";
    return QStringLiteral("%1,%2,%3,%4")
        .arg(settings.baudRate)
        .arg(QLatin1Char(parity))
        .arg(int(settings.dataBits))
        .arg(QLatin1StringView(stop));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const SettingsParse parse = parseSettings(text);
    if (!parse.settings) {
        if (reasons::settingsFault(parse.fault).isEmpty())
            std::abort();
        return 0;
    }
    const LineSettings &settings = *parse.settings;
    if (settings.baudRate < 50 || settings.baudRate > 4000000 || settings.dataBits < 5 ||
        settings.dataBits > 8)
        std::abort();
    for (QChar c : text.normalized(QString::NormalizationForm_KC)) {
        if (c.unicode() > 0x7F || (c.isSpace() && c != u' ' && c != u'\t'))
            std::abort();
    }
    const SettingsParse again = parseSettings(format(settings));
    if (!again.settings || !(*again.settings == settings))
        std::abort();
    return 0;
}
