#pragma once

#include <QSerialPort>
#include <QString>
#include <QStringView>

#include <optional>

namespace linesettings {
// The text the window starts with; a port object whose text was never set opens with it too.
inline constexpr QStringView kDefaultText = u"115200,n,8,1";
} // namespace linesettings

// The line parameters of one open, as the settings text "baud,parity,data,stop" gives them.
// The defaults are those of the default text.
struct LineSettings {
    qint32 baudRate = 115200;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;

    friend bool operator==(const LineSettings &, const LineSettings &) = default;
};

// Either the settings a text stands for, or why the text was refused.
struct SettingsParse {
    std::optional<LineSettings> settings;
    QString refusal;
};

// Checks every field of a settings text and names the first one that is wrong.
// It accepts nothing it cannot apply exactly: no spaces, no sign, ASCII digits only.
SettingsParse parseSettings(QStringView text);
