#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace linesettings {
// The text the window starts with; a port object whose text was never set opens with it too.
inline constexpr QStringView kDefaultText = u"115200,n,8,1";
} // namespace linesettings

enum class Parity { None, Even, Odd, Mark, Space };

// The line parameters of one open, as the settings text "baud,parity,data,stop" gives them.
// The defaults are those of the default text.
struct LineSettings {
    qint32 baudRate = 115200;
    Parity parity = Parity::None;
    // 5 to 8.
    int dataBits = 8;
    // 1 or 2.
    int stopBits = 1;

    friend bool operator==(const LineSettings &, const LineSettings &) = default;
};

// What is wrong with a settings text: the first wrong field, or the first character the user
// cannot see, with the text before it as the user reads it.
struct SettingsFault {
    enum class Field {
        InvisibleCharacter,
        Separators,
        FieldCount,
        BaudRate,
        Parity,
        DataBits,
        HalfStopBit,
        StopBits,
    };
    Field field = Field::FieldCount;
    char32_t character = 0;
    QString before{};
};

// Either the settings a text stands for, or what is wrong with the text.
struct SettingsParse {
    std::optional<LineSettings> settings;
    SettingsFault fault;
};

// Whether a line set to `applied` carries the frame `typed`: the same data bits, parity and stop
// bits, and a rate within kBaudTolerance of the typed one.
bool carriesAsTyped(const LineSettings &typed, const LineSettings &applied);
bool carriesTypedRate(qint32 typed, qint32 applied);

namespace linesettings {
// Drivers report the rate they really set, and a UART's divider rarely hits a rate exactly
// (115384 for 115200). Each end of an asynchronous line may be off by about 2% and the frame
// still reads right, so a rate within 2% is the typed one; a rate further off is another one.
inline constexpr double kBaudTolerance = 0.02;
} // namespace linesettings

// Checks every field of a settings text and names the first wrong one. It folds full-width forms
// to ASCII and allows spaces and tabs around a field, but accepts nothing it cannot apply
// exactly: no sign, ASCII digits only.
SettingsParse parseSettings(QStringView typed);
