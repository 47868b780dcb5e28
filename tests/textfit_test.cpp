/*
 * Measures whether the main window's texts fit where they are drawn. The textArea overloads ask
 * each control's own style for the rectangle of its text, and expectFits compares that with the
 * text's size in the control's font.
 */
#include "formmain_fixture.h"

#include <QComboBox>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>

namespace {

// The rectangle each kind of control draws its text in, as its style lays it out.
QRect textArea(QPushButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
}

QRect textArea(QLineEdit *edit)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    // initFrom does not fill in the frame's width, and a style may take it off the contents; left
    // at zero, the area could come out too large.
    option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    // A line edit keeps two pixels free on either side of its text.
    constexpr int kLineEditMargin = 2;
    // Contents 100 pixels wide leave 96 for the text when no text margins are set.
    return contents.marginsRemoved(edit->textMargins()).adjusted(kLineEditMargin, 0, -kLineEditMargin, 0);
}

QRect textArea(QComboBox *combo)
{
    QStyleOptionComboBox option;
    option.initFrom(combo);
    return combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
}

QRect textArea(QGroupBox *frame)
{
    QStyleOptionGroupBox option;
    option.initFrom(frame);
    // The label's rectangle is worked out from the title, so the title has to be in the option
    // first.
    option.text = frame->title();
    option.subControls = QStyle::SC_GroupBoxLabel;
    return frame->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, frame);
}

void expectFits(QWidget *control, const QString &text, const QRect &area)
{
    const QFontMetrics metrics(control->font());
    const QRect rect = control->rect();
    EXPECT_LE(metrics.horizontalAdvance(text), area.width()) << text.toStdString();
    EXPECT_LE(metrics.height(), area.height()) << text.toStdString();
    // An area could be large enough and still reach past the control's edge, where the text would
    // be cut off.
    EXPECT_TRUE(rect.contains(area)) << text.toStdString() << " area leaves the control";
}

using TextFit = FormMainOnPty;

// Run also with QT_SCALE_FACTOR set; see the test list.
TEST_F(TextFit, everyCaptionAndTheSettingsTextShowWhole)
{
    for (const QString &caption : {QStringLiteral("打开串口"), QStringLiteral("OFF"), QStringLiteral("ON")}) {
        // Set before the area is asked for, since the button's option carries its current text.
        openCom()->setText(caption);
        expectFits(openCom(), caption, textArea(openCom()));
    }
    expectFits(restore(), restore()->text(), textArea(restore()));
    expectFits(settings(), settings()->text(), textArea(settings()));
    auto *frame = control<QGroupBox>("Frame");
    expectFits(frame, frame->title(), textArea(frame));
    // Any entry can become the one shown, so each is measured against the same edit field without
    // being selected.
    for (int position = 0; position < selector()->count(); ++position)
        expectFits(selector(), selector()->itemText(position), textArea(selector()));
}

} // namespace
