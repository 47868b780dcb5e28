/*
 * Checks that the window's texts fit where they are drawn and can be read. The textArea overloads
 * ask the style for a control's text rectangle, and expectFits compares the font's measures with
 * it. The port list's description column is measured from the delegate's offset against the
 * popup's viewport instead. For contrast, the popup is grabbed as an image and its pixels are
 * compared. The popup is shown before entry data is read, since showing it fills in the
 * descriptions.
 */
#include "formmain_fixture.h"
#include "window/portentrydelegate.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// The rectangle each kind of control draws its text in, as its style lays it out.
QRect textArea(QPushButton *button)
{
    // initFrom copies the widget's rectangle, state, palette and font metrics, but not its text,
    // which is set by hand.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
}

QRect textArea(QLineEdit *edit)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    // The style takes this width off the contents; left at its default of 0, the frame itself
    // would count as room for text.
    option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    // A line edit keeps two pixels free on either side of its text.
    constexpr int kLineEditMargin = 2;
    return contents.marginsRemoved(edit->textMargins()).adjusted(kLineEditMargin, 0, -kLineEditMargin, 0);
}

// The edit field leaves out the drop-down arrow, so a text that would run under the arrow counts
// as too wide.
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
    option.text = frame->title();
    option.subControls = QStyle::SC_GroupBoxLabel;
    return frame->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, frame);
}

// Besides the text fitting the area, the area must lie inside the control: text in a part that
// sticks out would be cut off, however well it fits.
void expectFits(QWidget *control, const QString &text, const QRect &area)
{
    const QFontMetrics metrics(control->font());
    const QRect rect = control->rect();
    EXPECT_LE(metrics.horizontalAdvance(text), area.width()) << text.toStdString();
    EXPECT_LE(metrics.height(), area.height()) << text.toStdString();
    EXPECT_TRUE(rect.contains(area)) << text.toStdString() << " area leaves the control";
}

using TextFit = FormMainOnPty;

// Run also with QT_SCALE_FACTOR set; see the test list.
TEST_F(TextFit, everyCaptionAndTheSettingsTextShowWhole)
{
    // The button stays 57 by 41 pixels whatever its caption, so each caption is set and measured
    // in turn.
    for (const QString &caption : {QStringLiteral("打开串口"), QStringLiteral("OFF"), QStringLiteral("ON")}) {
        openCom()->setText(caption);
        expectFits(openCom(), caption, textArea(openCom()));
    }
    expectFits(restore(), restore()->text(), textArea(restore()));
    expectFits(settings(), settings()->text(), textArea(settings()));
    auto *frame = control<QGroupBox>("Frame");
    expectFits(frame, frame->title(), textArea(frame));
    for (int position = 0; position < selector()->count(); ++position)
        expectFits(selector(), selector()->itemText(position), textArea(selector()));
}

// Run also with QT_SCALE_FACTOR set, and in Chinese; see the test list.
TEST_F(TextFit, theListsDescriptionsShowWhole)
{
    // Makes up a port ttyS0: a link to the pty's slave in the device directory and a type file in
    // the sysfs directory. Both must exist before the popup opens, as that is when the list is
    // refreshed.
    const QDir dev(m_line.deviceDir());
    ASSERT_TRUE(QFile::link(m_line.slaveName(), dev.filePath("ttyS0")));
    ASSERT_TRUE(QDir(m_line.sysfsDir()).mkpath("class/tty/ttyS0"));
    QFile type(m_line.sysfsDir() + "/class/tty/ttyS0/type");
    ASSERT_TRUE(type.open(QIODevice::WriteOnly) && type.write("4\n") == 2);
    // Closing writes out QFile's buffer; until then a reader could find the file empty.
    type.close();

    selector()->showPopup();
    QAbstractItemView *list = selector()->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    const QFontMetrics metrics(list->font());
    EXPECT_EQ(selector()->itemData(1, PortEntryDelegate::kDescriptionRole).toString(),
              "ttyS0 · " + QCoreApplication::translate("DeviceDescriptions", "built-in port"));
    for (int position = 0; position < selector()->count(); ++position) {
        const QString description =
            selector()->itemData(position, PortEntryDelegate::kDescriptionRole).toString();
        // The text starts at the offset, so an offset of 50 and a text 90 wide need a viewport of
        // at least 140.
        EXPECT_LE(PortEntryDelegate::descriptionOffset(metrics) + metrics.horizontalAdvance(description),
                  list->viewport()->width())
            << description.toStdString();
    }
    selector()->hidePopup();
}

// Relative luminance and contrast ratio as WCAG defines them.
double luminance(const QColor &colour)
{
    // Undoes the sRGB curve for a channel from 0 to 1. The weights below add up to 1, so black
    // gives 0 and white gives 1.
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

// The lighter colour goes on top, so the order of the arguments does not matter: black and white
// give 1.05 / 0.05 = 21, equal colours give 1.
double contrast(const QColor &a, const QColor &b)
{
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// The text's contrast against the area's background, its most common colour: the pixel that
// stands out most is the middle of a stroke.
double textContrast(const QImage &image, const QRect &area)
{
    // The area is in the image's own pixels, must lie within it and must hold at least one, or
    // there is no most common colour to take. QRect's right and bottom are inclusive, hence the <=
    // in both loops.
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    }
    const QColor background(std::max_element(counts.begin(), counts.end(), [](auto a, auto b) {
                                return a.second < b.second;
                            })->first);
    double strongest = 1;
    for (const auto &[pixel, count] : counts)
        strongest = std::max(strongest, contrast(QColor(pixel), background));
    return strongest;
}

// A row: the palette, light or dark, and whether the entry is the highlighted one, which keeps
// the theme's selection colours.
class ListContrast : public FormMainOnPty, public testing::WithParamInterface<std::tuple<bool, bool>> {
protected:
    void TearDown() override
    {
        // The palette belongs to the whole application, so the one saved when the fixture was
        // built is put back for the tests that follow.
        QApplication::setPalette(m_palette);
        FormMainOnPty::TearDown();
    }

    bool dark() const { return std::get<0>(GetParam()); }
    bool highlighted() const { return std::get<1>(GetParam()); }

    const QPalette m_palette = QApplication::palette();
};

// Run also with QT_SCALE_FACTOR set; see the test list.
TEST_P(ListContrast, theQuieterColumnShowsWholeAndReadable)
{
    if (dark()) {
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(32, 32, 32));
        palette.setColor(QPalette::WindowText, Qt::white);
        palette.setColor(QPalette::Base, QColor(30, 30, 30));
        palette.setColor(QPalette::Text, QColor(230, 230, 230));
        palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
        palette.setColor(QPalette::HighlightedText, Qt::white);
        QApplication::setPalette(palette);
    }
    selector()->showPopup();
    QAbstractItemView *list = selector()->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    const QString description = selector()->itemData(0, PortEntryDelegate::kDescriptionRole).toString();
    ASSERT_FALSE(description.isEmpty());
    const QFontMetrics metrics(list->font());
    const int textEnd =
        PortEntryDelegate::descriptionOffset(metrics) + metrics.horizontalAdvance(description);
    EXPECT_LE(textEnd, list->viewport()->width()) << "the popup is wide enough for the column";

    // The selected entry, the first, is the highlighted one; the second gets the same text.
    const int row = highlighted() ? 0 : 1;
    ASSERT_TRUE(list->selectionModel()->isSelected(list->model()->index(0, 0)));
    // Row 1 gets row 0's text so that textEnd, measured once from that text, holds for either row.
    selector()->setItemData(1, description, PortEntryDelegate::kDescriptionRole);
    const QImage image = list->viewport()->grab().toImage();
    // visualRect answers in logical pixels while the grab is in device pixels: at a scale of 2, x
    // = 40 is found at 80.
    const double scale = image.devicePixelRatio();
    const QRect entry = list->visualRect(list->model()->index(row, 0));
    const auto pixelsOf = [&](int left, int right) {
        return QRect(QPoint(qRound(left * scale), qRound(entry.top() * scale)),
                     QPoint(qRound(right * scale), qRound(entry.bottom() * scale)));
    };
    const int column = PortEntryDelegate::descriptionOffset(metrics);
    const double contrast = textContrast(image, pixelsOf(column, textEnd));
    if (highlighted()) {
        // The theme's selection colours are what they are; the column is as clear as the
        // entry's own "ComN" beside it.
        EXPECT_GE(contrast, 0.9 * textContrast(image, pixelsOf(entry.left(), column - 1)));
    } else {
        // 4.5 is the least ratio that WCAG's level AA accepts for text of normal size.
        EXPECT_GE(contrast, 4.5);
    }
    selector()->hidePopup();
}

INSTANTIATE_TEST_SUITE_P(Entries, ListContrast, testing::Combine(testing::Bool(), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<bool, bool>> &info) {
                             return std::string(std::get<0>(info.param) ? "dark" : "light") +
                                    (std::get<1>(info.param) ? "Highlighted" : "Plain");
                         });

} // namespace
