#include "window/tooltiptext.h"

#include <QTextDocument>

QString tooltiptext::plain(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}
