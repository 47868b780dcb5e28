#pragma once

#include <QString>

// The window's fixed texts, the same in every language, and so never inside tr(): the title,
// the captions and the box's text.
namespace captions {

inline const QString kWindowTitle = QStringLiteral("KestrowII 出厂设置恢复工具");
inline const QString kFrame = QStringLiteral("Serial:");
inline const QString kRestore = QStringLiteral("上电后3秒内点我");

// The open button names what its next click does; at the start, it opens the serial port.
inline const QString kOpenComAtStart = QStringLiteral("打开串口");
inline const QString kWhileOpen = QStringLiteral("OFF");
inline const QString kAfterClose = QStringLiteral("ON");

inline const QString kOpenFailed = QStringLiteral("Open Com Err");

// "Com1" to "Com20".
inline QString portEntry(int number)
{
    return QStringLiteral("Com%1").arg(number);
}

} // namespace captions
