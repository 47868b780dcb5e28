#include "formmain_fixture.h"
#include "line/reasons.h"
#include "window/boxdetail.h"

#include <QAccessible>
#include <QClipboard>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <QTextLayout>

namespace {

const QString kByIdPath = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
const QString kByPathPath = QStringLiteral("/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.4:1.0-port0");

// The label that shows the box's detail.
QLabel *detailLabel(const QMessageBox &box)
{
    for (QLabel *label : box.findChildren<QLabel *>()) {
        if (!label->text().isEmpty() && label->text() == box.informativeText())
            return label;
    }
    return nullptr;
}

// Where the token is in the label's text, with whatever the label puts between its characters
// that shows nothing, and its spaces perhaps no-break ones.
QRegularExpressionMatch find(const QString &shown, const QString &token)
{
    QStringList characters;
    for (const QChar character : token)
        characters.append(character == u' ' ? QStringLiteral("[ \\x{00a0}]")
                                            : QRegularExpression::escape(QString(character)));
    return QRegularExpression(characters.join(QStringLiteral("\\x{2060}?"))).match(shown);
}

// The token shows on one line of the label: no line may break inside it, the label is as wide
// as the token, and laid out as the label lays out its text, the token's first and last
// characters are on the same line.
void expectOnOneLine(const QLabel *label, const QString &token)
{
    const std::string name = token.toStdString();
    const QString shown = label->text();
    const QRegularExpressionMatch span = find(shown, token);
    ASSERT_TRUE(span.hasMatch()) << name;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, shown);
    breaks.setPosition(span.capturedStart());
    EXPECT_GE(breaks.toNextBoundary(), span.capturedEnd()) << name << ": a line may break inside it";

    const QFontMetrics metrics(label->font());
    EXPECT_EQ(metrics.horizontalAdvance(span.captured()), metrics.horizontalAdvance(token))
        << name << ": what keeps it whole takes room";
    const int width = label->contentsRect().width();
    EXPECT_GE(width, metrics.horizontalAdvance(token)) << name;

    QTextLayout layout(shown, label->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(width);
    layout.endLayout();
    EXPECT_EQ(layout.lineForTextPosition(int(span.capturedStart())).lineNumber(),
              layout.lineForTextPosition(int(span.capturedEnd() - 1)).lineNumber())
        << name;
}

// The box as the window makes it, shown rather than run, so that the test can look at it.
class TextFitInTheBox : public testing::Test {
protected:
    QLabel *show(const QString &detail)
    {
        boxdetail::set(m_box, detail);
        m_box.show();
        if (!QTest::qWaitForWindowExposed(&m_box))
            return nullptr;
        return detailLabel(m_box);
    }

    QMessageBox m_box{QMessageBox::NoIcon, QStringLiteral("KestrowII 出厂设置恢复工具"),
                      QStringLiteral("Open Com Err"), QMessageBox::Ok};
};

// A row: a detail as the tool gives it, and the paths and commands in it.
struct Detail {
    const char *name;
    QString (*text)();
    QStringList tokens;
};

void PrintTo(const Detail &row, std::ostream *out)
{
    *out << row.name;
}

class TextFitOfEachPathAndCommand : public TextFitInTheBox, public testing::WithParamInterface<Detail> {};

// Run also with QT_SCALE_FACTOR set, and in Chinese; see the test list.
TEST_P(TextFitOfEachPathAndCommand, showsOnOneLine_andTheBoxSaysTheDetailAsItIs)
{
    const QString detail = GetParam().text();
    const QLabel *label = show(detail);
    ASSERT_NE(label, nullptr);
    // The test's screen is at most 1024 pixels wide, where Qt lets a box be as wide as the screen.
    const int screenWidth = m_box.screen()->availableGeometry().width();
    const int room = screenWidth - (m_box.width() - label->contentsRect().width());
    for (const QString &token : GetParam().tokens) {
        ASSERT_TRUE(detail.contains(token)) << token.toStdString();
        if (QFontMetrics(label->font()).horizontalAdvance(token) <= room)
            expectOnOneLine(label, token);
        else
            EXPECT_EQ(m_box.width(), screenWidth)
                << token.toStdString() << " is wider than the screen allows";
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(const_cast<QLabel *>(label))->text(QAccessible::Name),
              detail);
    EXPECT_EQ(boxdetail::plain(m_box.informativeText()), detail);
    EXPECT_EQ(m_box.text(), "Open Com Err");
    EXPECT_EQ(m_box.icon(), QMessageBox::NoIcon);
    EXPECT_EQ(m_box.buttons(), QList<QAbstractButton *>{m_box.button(QMessageBox::Ok)});
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, TextFitOfEachPathAndCommand,
    testing::Values(
        Detail{"permissionDenied",
               [] { return reasons::permissionDenied(kByIdPath, {.name = QStringLiteral("dialout")}); },
               {kByIdPath, QStringLiteral("`sudo usermod -aG dialout $USER`")}},
        Detail{"heldByModemManager",
               [] {
                   return reasons::heldBy(kByPathPath, {.pid = 1234, .name = QStringLiteral("ModemManager")});
               },
               {kByPathPath, QStringLiteral("`ENV{ID_MM_DEVICE_IGNORE}=\"1\"`")}},
        Detail{"modemManagerMayBeProbing",
               [] { return reasons::modemManagerMayBeProbing(kByIdPath, 1234); },
               {kByIdPath, QStringLiteral("`ENV{ID_MM_DEVICE_IGNORE}=\"1\"`")}},
        Detail{"lockedByAFileThatNamesNoProcess",
               [] {
                   return reasons::heldBy(kByIdPath, {.kind = otherholders::Holder::Kind::LockNamesNoProcess,
                                                      .lockFile = QStringLiteral("/run/lock/LCK..ttyUSB0"),
                                                      .lockIsUsers = true});
               },
               {kByIdPath, QStringLiteral("/run/lock/LCK..ttyUSB0")}}),
    [](const testing::TestParamInfo<Detail> &info) { return info.param.name; });

TEST_F(TextFitInTheBox, aPathWiderThanTheScreenMakesABoxNoWiderThanTheScreen)
{
    const QString path = QStringLiteral("/dev/serial/by-id/") + QString(2000, u'x');
    ASSERT_NE(show(reasons::inUseByAnotherProgram(path)), nullptr);
    EXPECT_LE(m_box.width(), m_box.screen()->availableGeometry().width());
    EXPECT_EQ(m_box.buttons().size(), 1);
}

// Where the desktop's style lets the detail be selected, as KDE's does, a command copied from it
// runs in a terminal.
TEST_F(TextFitInTheBox, aCopyOfTheDetailHoldsItAsItIs)
{
    const QString detail = reasons::permissionDenied(kByIdPath, {.name = QStringLiteral("dialout")});
    QLabel *label = show(detail);
    ASSERT_NE(label, nullptr);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setSelection(0, int(label->text().size()));
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), detail);

    const QString elsewhere = QStringLiteral("100\u00a0km\u2060/h");
    QGuiApplication::clipboard()->setText(elsewhere);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), elsewhere) << "another copy meanwhile is left alone";
}

using TextFitInTheWindowsBox = FormMainOnPty;

// Run also with QT_SCALE_FACTOR set, and in Chinese; see the test list.
TEST_F(TextFitInTheWindowsBox, theBoxOfAFailedOpenShowsTheDevicesPathOnOneLine)
{
    bool looked = false;
    m_whileBoxUp = [&] {
        const auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        const QLabel *label = detailLabel(*box);
        ASSERT_NE(label, nullptr);
        expectOnOneLine(label, m_line.devicePath());
        looked = true;
    };
    selector()->setCurrentIndex(4);
    const SeenBox box = clickExpectingBox(openCom());
    EXPECT_TRUE(box.detail.endsWith(m_line.devicePath())) << box.detail.toStdString();
    EXPECT_TRUE(looked);
}

} // namespace
