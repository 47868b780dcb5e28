#include "line/diagnosis.h"

#include "devices/outsidetext.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTranslator>

namespace {

thread_local bool t_inSourceLanguage = false;

// A translator that returns the source text while a diagnosis text is built, and leaves every
// other text to the other translators.
//  - It reports itself empty, so installing it sends no LanguageChange to the windows.
//  - Qt asks the newest translator first, so it moves back to the front whenever another
//    translator is installed after it.
class SourceLanguage final : public QTranslator {
public:
    QString translate(const char * /*context*/, const char *sourceText, const char * /*disambiguation*/,
                      int /*n*/) const override
    {
        return t_inSourceLanguage ? QString::fromUtf8(sourceText) : QString();
    }
    bool isEmpty() const override { return true; }

    void putFirst()
    {
        QCoreApplication *application = QCoreApplication::instance();
        if (!application || (m_installedIn == application && m_first))
            return;
        if (m_installedIn != application)
            application->installEventFilter(this);
        m_moving = true;
        QCoreApplication::removeTranslator(this);
        QCoreApplication::installTranslator(this);
        m_moving = false;
        m_installedIn = application;
        m_first = true;
    }

protected:
    // Another translator was installed, or one removed.
    bool eventFilter(QObject * /*watched*/, QEvent *event) override
    {
        if (event->type() == QEvent::LanguageChange && !m_moving)
            m_first = false;
        return false;
    }

private:
    QPointer<QCoreApplication> m_installedIn;
    bool m_first = false;
    bool m_moving = false;
};

// Never destroyed: it is asked as long as the application lives.
void putSourceLanguageFirst()
{
    static auto *translator = new SourceLanguage;
    translator->putFirst();
}

// Backslashes are doubled before the control characters are written out, so that a "\xNN" in
// the diagnosis always stands for a control character.
QString escaped(QString text)
{
    return outsidetext::shown(
        text.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\"")));
}

} // namespace

// Never destroyed: lines may log their close at exit, after static objects have been destroyed.
const QLoggingCategory &kestrowPort()
{
    static const auto *category = new QLoggingCategory("kestrow.port", QtWarningMsg);
    return *category;
}

QString diagnosis::inSourceLanguage(const std::function<QString()> &make)
{
    putSourceLanguageFirst();
    t_inSourceLanguage = true;
    QString text = make();
    t_inSourceLanguage = false;
    return text;
}

QString diagnosis::deviceFields(const DeviceFacts &facts)
{
    QString fields = QStringLiteral("path=") + outsidetext::shown(facts.path);
    if (!facts.byId.isEmpty())
        fields += QStringLiteral(" byId=") + outsidetext::shown(facts.byId.join(u','));
    if (!facts.vendorId.isEmpty() && !facts.productId.isEmpty())
        fields += QStringLiteral(" vidPid=%1:%2")
                      .arg(outsidetext::shown(facts.vendorId), outsidetext::shown(facts.productId));
    if (!facts.serialNumber.isEmpty())
        fields += QStringLiteral(" serial=") + quoted(facts.serialNumber);
    return fields;
}

QString diagnosis::frameText(const LineSettings &frame)
{
    QChar parity = u'n';
    switch (frame.parity) {
    case Parity::None: break;
    case Parity::Even: parity = u'e'; break;
    case Parity::Odd: parity = u'o'; break;
    case Parity::Mark: parity = u'm'; break;
    case Parity::Space: parity = u's'; break;
    }
    return QStringLiteral("%1,%2,%3,%4")
        .arg(frame.baudRate)
        .arg(parity)
        .arg(frame.dataBits)
        .arg(frame.stopBits);
}

QString diagnosis::quoted(const QString &text)
{
    return u'"' + escaped(text) + u'"';
}

// Bytes that are not printable ASCII show as \xNN.
QString diagnosis::quoted(const QByteArray &bytes)
{
    QString text;
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        if (code == '"' || code == '\\')
            text += u'\\';
        if (code >= 0x20 && code < 0x7f)
            text += QChar(code);
        else
            text += QStringLiteral("\\x%1").arg(code, 2, 16, QChar(u'0'));
    }
    return u'"' + text + u'"';
}
