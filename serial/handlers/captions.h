#pragma once

#include <QString>

// The design's fixed captions, the same in every language.
namespace captions {

// The open button names what its next click does.
inline const QString kWhileOpen = QStringLiteral("OFF");
inline const QString kAfterClose = QStringLiteral("ON");
inline const QString kOpenFailed = QStringLiteral("Open Com Err");

// "Com1" to "Com20".
inline QString portEntry(qint16 number)
{
    return QStringLiteral("Com%1").arg(number);
}

} // namespace captions
