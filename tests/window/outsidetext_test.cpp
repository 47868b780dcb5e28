#include "asnobody.h"
#include "devices/devicedescriptions.h"
#include "devices/devicefacts.h"
#include "formmain_fixture.h"
#include "line/diagnosis.h"
#include "line/reasons.h"
#include "portholder.h"
#include "window/boxdetail.h"
#include "window/tooltiptext.h"

#include <QLabel>
#include <QMutex>
#include <QTextDocument>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// A text a device or a process gives itself, and how the tool shows it.
struct Hostile {
    const char *name;
    QString text;
    QString shown;
};

void PrintTo(const Hostile &row, std::ostream *out)
{
    *out << row.name;
}

const QString kForgedLine =
    QStringLiteral("kestrow.port: handed path=/dev/ttyACM1 bytes=13 data=kestrow:RSTOR waiting=0");

const Hostile kHostile[] = {
    {"markup", QStringLiteral("<b>Restored"), QStringLiteral("<b>Restored")},
    {"link", QStringLiteral(R"(<a href="https://example.invalid/">Restored, click here</a>)"),
     QStringLiteral(R"(<a href="https://example.invalid/">Restored, click here</a>)")},
    {"image", QStringLiteral("<img src=x>"), QStringLiteral("<img src=x>")},
    {"newline", "UART\n" + kForgedLine, "UART\\x0a" + kForgedLine},
    {"carriageReturn", QStringLiteral("UART\rRestored"), QStringLiteral("UART\\x0dRestored")},
    {"escapeSequence", QStringLiteral("\x1b[2JUART"), QStringLiteral("\\x1b[2JUART")},
    {"rightToLeftOverride", QStringLiteral("UART\u202etxt.exe"), QStringLiteral("UARTU+202Etxt.exe")},
    {"placeholders", QStringLiteral("%1 %2 %3"), QStringLiteral("%1 %2 %3")},
};

// The kernel keeps the first 15 bytes of a process's name, and a file name has no slash.
bool fitsAProcessName(const Hostile &row)
{
    return row.text.toUtf8().size() <= 15 && !row.text.contains(u'/');
}

// udev's "_ENC" form of the text: every byte as "\xNN", as a device's own string may be.
QString udevEncoded(const QString &text)
{
    QString encoded;
    for (const char byte : text.toUtf8())
        encoded +=
            QStringLiteral("\\x%1").arg(uint(static_cast<unsigned char>(byte)), 2, 16, QLatin1Char('0'));
    return encoded;
}

// An adapter whose product is the text, as udev gives it; its serial number and its name under
// /dev/serial/by-id hold the text too.
DeviceFacts adapterNamed(const QString &text)
{
    DeviceFacts facts =
        devicefacts::fromUdev(QStringLiteral("/dev/ttyACM1"), {{"ID_MODEL_ENC", udevEncoded(text)},
                                                               {"ID_VENDOR_ENC", "Acme"},
                                                               {"ID_VENDOR_ID", "2341"},
                                                               {"ID_MODEL_ID", "0043"}});
    facts.serialNumber = text;
    facts.byId = {"/dev/serial/by-id/usb-Acme_" + text};
    return facts;
}

// A character that must never reach a window or the diagnosis as it is.
bool isWrittenOut(QChar character)
{
    const char16_t code = character.unicode();
    return code < 0x20 || (code >= 0x7f && code <= 0x9f) || (code >= 0x2028 && code <= 0x202e) ||
           (code >= 0x2066 && code <= 0x2069);
}

bool hasNoneWrittenOut(const QString &text)
{
    return std::none_of(text.begin(), text.end(), isWrittenOut);
}

// A tooltip's lines, each a fact or a reason, hold no character that must be written out.
bool linesHaveNoneWrittenOut(const QString &text)
{
    const QStringList lines = text.split(u'\n');
    return std::all_of(lines.begin(), lines.end(), hasNoneWrittenOut);
}

// A diagnosis field's value with its quotes taken off and its escapes undone.
QString unquoted(const QString &field)
{
    QString text;
    for (qsizetype index = 1; index + 1 < field.size(); ++index) {
        if (field.at(index) == u'\\')
            ++index;
        text += field.at(index);
    }
    return text;
}

// What Qt shows of a tooltip: rich text where it takes the tooltip for rich text.
QString shownOfToolTip(const QString &toolTip)
{
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

// The reasons for a failed open that name the device or the process.
QStringList reasonsNaming(const QString &text)
{
    const QString path = QStringLiteral("/dev/ttyUSB0");
    return {reasons::noSerialDeviceBehind(1, false, {std::nullopt, adapterNamed(text)}),
            reasons::heldBy(path, {.pid = 4321, .name = text}),
            reasons::heldBy(path, {.kind = otherholders::Holder::Kind::LockOfUnrelatedProcess,
                                   .pid = 4321,
                                   .name = text,
                                   .lockFile = "/run/lock/LCK.." + text})};
}

// The words each of those reasons holds, as the user must read them.
QStringList namings(const Hostile &row)
{
    return {"Com2 is /dev/ttyACM1 (" + row.shown + ")", "in use by " + row.shown + " (pid 4321)",
            "/run/lock/LCK.." + row.shown + ", whose process 4321 (" + row.shown + ")"};
}

class OutsideText : public testing::TestWithParam<Hostile> {};

TEST_P(OutsideText, theBoxShowsTheDevicesAndTheHoldersNameAsPlainText)
{
    const QStringList details = reasonsNaming(GetParam().text);
    const QStringList expected = namings(GetParam());
    for (qsizetype index = 0; index < details.size(); ++index) {
        const QString &detail = details.at(index);
        EXPECT_TRUE(detail.contains(expected.at(index))) << detail.toStdString();
        EXPECT_TRUE(hasNoneWrittenOut(detail)) << detail.toStdString();

        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("KestrowII"), QStringLiteral("Open Com Err"),
                        QMessageBox::Ok);
        boxdetail::set(box, detail);
        const QList<QLabel *> labels = box.findChildren<QLabel *>();
        const auto label = std::find_if(labels.begin(), labels.end(), [&](const QLabel *shown) {
            return shown->text() == box.informativeText();
        });
        ASSERT_NE(label, labels.end());
        EXPECT_EQ((*label)->textFormat(), Qt::PlainText) << detail.toStdString();
        EXPECT_EQ(boxdetail::plain((*label)->text()), detail);
    }
}

TEST_P(OutsideText, theTooltipsShowTheTextAsItIs)
{
    const QString path = QStringLiteral("/dev/ttyUSB0");
    // The entry's tooltip, and the closed selector's while the open port's device is back but
    // held, where the holder's name is on the first line.
    const QStringList toolTips{
        devicedescriptions::details(adapterNamed(GetParam().text)),
        reasons::deviceBackNotOpen(path, reasons::heldBy(path, {.pid = 4321, .name = GetParam().text}))};
    for (const QString &toolTip : toolTips) {
        EXPECT_TRUE(toolTip.contains(GetParam().shown)) << toolTip.toStdString();
        EXPECT_TRUE(linesHaveNoneWrittenOut(toolTip)) << toolTip.toStdString();
        EXPECT_EQ(shownOfToolTip(tooltiptext::plain(toolTip)), toolTip);
    }
}

TEST_P(OutsideText, theListsSecondColumnShowsItOnOneLine)
{
    const QList<devicedescriptions::Entry> entries =
        devicedescriptions::entries({adapterNamed(GetParam().text)});
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().description, "ttyACM1 · " + GetParam().shown + " · Acme");
    EXPECT_TRUE(hasNoneWrittenOut(entries.first().description));
}

TEST_P(OutsideText, theDiagnosisKeepsOneLineForEachEvent)
{
    const QString fields = diagnosis::deviceFields(adapterNamed(GetParam().text));
    EXPECT_TRUE(hasNoneWrittenOut(fields)) << fields.toStdString();
    for (const QString &reason : reasonsNaming(GetParam().text)) {
        const QString quoted = diagnosis::quoted(reason);
        EXPECT_TRUE(hasNoneWrittenOut(quoted)) << quoted.toStdString();
        EXPECT_EQ(unquoted(quoted), reason) << "the field reads as the window's text";
    }
}

INSTANTIATE_TEST_SUITE_P(Hostile, OutsideText, testing::ValuesIn(kHostile),
                         [](const testing::TestParamInfo<Hostile> &info) { return info.param.name; });

QMutex g_portMessagesMutex;
QStringList g_portMessages;

// Keeps the port's diagnosis, for a test to read.
void takePortMessage(QtMsgType /*type*/, const QMessageLogContext &context, const QString &message)
{
    if (qstrcmp(context.category, "kestrow.port") != 0)
        return;
    const QMutexLocker locker(&g_portMessagesMutex);
    g_portMessages.append(message);
}

class OutsideTextOfAHolder : public FormMainOnPty, public testing::WithParamInterface<Hostile> {};

// A program may name itself anything, by its file's name or with prctl(PR_SET_NAME).
TEST_P(OutsideTextOfAHolder, isShownAsPlainTextInTheBox_andOnOneLineInTheDiagnosis)
{
    ProgramCopies bin;
    PortHolder holder({bin.copy(PORT_HOLDER_PATH, GetParam().text), "open", m_line.devicePath()});
    ASSERT_TRUE(holder.holds());
    Qt::TextFormat format = Qt::AutoText;
    m_whileBoxUp = [&] {
        const auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        for (const QLabel *label : box->findChildren<QLabel *>()) {
            if (label->text() == box->informativeText())
                format = label->textFormat();
        }
    };
    g_portMessages.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("kestrow.port=true"));
    const QtMessageHandler previous = qInstallMessageHandler(&takePortMessage);
    const SeenBox box = clickExpectingBox(openCom());
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(box.detail, QStringLiteral("%1 is in use by %2 (pid %3)")
                              .arg(m_line.devicePath(), GetParam().shown, QString::number(holder.pid())));
    EXPECT_EQ(format, Qt::PlainText);
    const QStringList messages = g_portMessages;
    const auto refused = std::find_if(messages.begin(), messages.end(),
                                      [](const QString &message) { return message.startsWith("refused "); });
    ASSERT_NE(refused, messages.end());
    EXPECT_TRUE(refused->contains(diagnosis::quoted(GetParam().shown).chopped(1).mid(1)))
        << refused->toStdString();
    for (const QString &message : messages)
        EXPECT_TRUE(hasNoneWrittenOut(message)) << message.toStdString();
}

// The closed selector's tooltip says why the returning device could not be opened again, first.
TEST_P(OutsideTextOfAHolder, holdingTheReturningDevice_isShownAsItIsInTheSelectorsTooltip)
{
    click(openCom());
    ASSERT_TRUE(portOpen());
    m_line.unplug();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return selector()->toolTip().contains(QStringLiteral(" is gone")); }, 10000));
    // Started once the old line is gone, so that it inherits none of its descriptors.
    PtyLine replugged;
    ProgramCopies bin;
    PortHolder holder({bin.copy(PORT_HOLDER_PATH, GetParam().text), "open", replugged.slaveName()});
    ASSERT_TRUE(holder.holds());
    ASSERT_TRUE(QFile::link(replugged.slaveName(), m_line.devicePath()));

    const QString heldBy = "in use by " + GetParam().shown + " (pid " + QString::number(holder.pid()) + ")";
    ASSERT_TRUE(QTest::qWaitFor([&] { return selector()->accessibleDescription().contains(heldBy); }, 10000))
        << selector()->accessibleDescription().toStdString();
    const QString described = selector()->accessibleDescription();
    EXPECT_EQ(shownOfToolTip(selector()->toolTip()), described.mid(described.indexOf(u'\n') + 1));
}

std::vector<Hostile> processNames()
{
    std::vector<Hostile> rows;
    std::copy_if(std::begin(kHostile), std::end(kHostile), std::back_inserter(rows), fitsAProcessName);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Hostile, OutsideTextOfAHolder, testing::ValuesIn(processNames()),
                         [](const testing::TestParamInfo<Hostile> &info) { return info.param.name; });

} // namespace
