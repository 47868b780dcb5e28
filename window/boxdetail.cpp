#include "window/boxdetail.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace {

// U+2060: no line break on either side of it, and it takes no room. Qt breaks a line at any
// space but a no-break one, whatever the line-break rules say.
constexpr QChar kWordJoiner(0x2060);
constexpr QChar kNoBreakSpace(QChar::Nbsp);

// A path starts at a slash with no letter or slash before it; a command is quoted in backticks.
const QRegularExpression kPathOrCommand(QStringLiteral(R"((?<![\w/])/[\w.:+@%=~/-]*|`[^`]+`)"));

QString joined(const QString &token)
{
    QString result = QString(token).replace(u' ', kNoBreakSpace);
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, token);
    QList<qsizetype> inside;
    while (breaks.toNextBoundary() > 0 && breaks.position() < token.size())
        inside.prepend(breaks.position());
    for (const qsizetype position : inside)
        result.insert(position, kWordJoiner);
    return result;
}

// Where the style lets the detail be selected, as KDE's does, a copy of it would carry the
// joiners into a terminal with the command, where they make it fail. Only a copy of the
// detail is changed, not what another program copies meanwhile.
void copyPlainWhileUp(QMessageBox &box, const QString &detail)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    QObject::connect(clipboard, &QClipboard::changed, &box, [clipboard, detail](QClipboard::Mode mode) {
        const QString copied = clipboard->text(mode);
        const QString plain = boxdetail::plain(copied);
        if (copied != plain && detail.contains(plain))
            clipboard->setText(plain, mode);
    });
}

} // namespace

QString boxdetail::keptWhole(const QString &detail)
{
    QString result;
    qsizetype done = 0;
    for (const QRegularExpressionMatch &token : kPathOrCommand.globalMatch(detail)) {
        result += detail.mid(done, token.capturedStart() - done) + joined(token.captured());
        done = token.capturedEnd();
    }
    return result + detail.mid(done);
}

QString boxdetail::plain(const QString &shown)
{
    return QString(shown).remove(kWordJoiner).replace(kNoBreakSpace, u' ');
}

void boxdetail::set(QMessageBox &box, const QString &detail)
{
    const QString shown = keptWhole(detail);
    box.setInformativeText(shown);
    for (QLabel *label : box.findChildren<QLabel *>()) {
        if (label->text() == shown) {
            // Qt would take a device or process name with markup in it for rich text.
            label->setTextFormat(Qt::PlainText);
            label->setAccessibleName(detail);
        }
    }
    copyPlainWhileUp(box, detail);
}
