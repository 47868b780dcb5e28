/*
 * Drives a shown FormMain whose Com1 is a pseudo-terminal and checks both ends: what the controls
 * show or tell a screen reader, and what arrives on the line. A test acts through the fixture's
 * click(), which returns once an open it began has ended, so the checks after it see the settled
 * state. A box that a test expects has to be taken with clickExpectingBox(), because one left in
 * the fixture's list fails the test in TearDown. Colours are read from rendered pixels rather than
 * from the palette, so they hold whatever style does the painting.
 */
#include "comentries.h"
#include "devices/devicewatcher.h"
#include "formmain_fixture.h"
#include "window/portentrydelegate.h"
#include "window/qtcolour.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QWheelEvent>

namespace {

// The selector's three states: white until the first open succeeds, light red while the port is
// open, light green once it has been closed.
const QColor kWhite(255, 255, 255);
const QColor kLightRed(255, 128, 128);
const QColor kLightGreen(192, 255, 192);

// The colour the selector shows, read from what it paints, away from text and arrow.
QColor shownBackground(QWidget *selector)
{
    const QImage image = selector->grab().toImage();
    // Five eighths across and four pixels above the bottom edge. For the selector's 73 by 20
    // pixels at a pixel ratio of 1 that is 36 + 9 = 45 across and 20 - 4 = 16 down.
    return image.pixelColor(image.width() / 2 + image.width() / 8, image.height() - 4);
}

// The darkest pixel where the selector draws its entry's text.
int darkestTextPixel(QWidget *selector)
{
    const QImage image = selector->grab().toImage();
    // Starts at the lightest value, so an image too small to scan yields 255 and fails a check for
    // dark text. The four-pixel margin keeps the border out of the scan, and stopping at half the
    // width keeps the arrow out.
    int darkest = 255;
    for (int y = 4; y < image.height() - 4; ++y) {
        for (int x = 4; x < image.width() / 2; ++x)
            darkest = std::min(darkest, image.pixelColor(x, y).lightness());
    }
    return darkest;
}

TEST(QtColour, readsBlueGreenRedWithRedInTheLowByte)
{
    EXPECT_EQ(toQColor(colours::kLightRed), QColor(255, 128, 128));
    EXPECT_EQ(toQColor(colours::kLightGreen), QColor(192, 255, 192));
    EXPECT_EQ(toQColor(colours::kWhite), QColor(255, 255, 255));
    // Light green and white read the same with red and blue swapped. Three different bytes pin
    // each channel: the low byte 0x56 is red, 0x34 is green and 0x12 is blue.
    EXPECT_EQ(toQColor(BgrColour{0x123456}), QColor(0x56, 0x34, 0x12));
}

using FormMainTest = FormMainOnPty;

TEST_F(FormMainTest, startsWithItsFixedTextsAndAWhiteSelectorOnCom1)
{
    EXPECT_EQ(m_window->windowTitle(), "KestrowII 出厂设置恢复工具");
    EXPECT_EQ(m_window->objectName(), "FormMain");
    EXPECT_EQ(control<QGroupBox>("Frame")->title(), "Serial:");
    EXPECT_EQ(openCom()->text(), "打开串口");
    EXPECT_EQ(restore()->text(), "上电后3秒内点我");
    EXPECT_EQ(settings()->text(), "115200,n,8,1");
    // Collected into one list so that a single comparison covers the number of entries, their
    // texts and their order.
    QStringList entries;
    for (int position = 0; position < selector()->count(); ++position)
        entries.append(selector()->itemText(position));
    EXPECT_EQ(entries, kComEntries);
    EXPECT_EQ(selector()->currentText(), "Com1");
    EXPECT_EQ(shownBackground(selector()), kWhite);
    EXPECT_FALSE(selector()->isLocked());
    EXPECT_FALSE(portOpen());
}

// One expected position. The geometry is relative to the named parent, not to the window.
struct Placement {
    const char *name;
    const char *parent;
    QRect geometry;
};

TEST_F(FormMainTest, placesEveryControlAtItsFixedPlace)
{
    // Cmd_openCom at (88, 16) in a frame at (8, 8) therefore stands at (96, 24) in the window. The
    // last check below compares inclusive bottoms, which fits these numbers: 16 + 57 - 1 = 72 for
    // the restore button and 8 + 65 - 1 = 72 for the frame.
    const Placement placements[] = {
        {"Frame", "FormMain", {8, 8, 153, 65}},          {"Cbo_com", "Frame", {8, 16, 73, 20}},
        {"Txt_serialcfg", "Frame", {8, 40, 73, 18}},     {"Cmd_openCom", "Frame", {88, 16, 57, 41}},
        {"Cmd_restore", "FormMain", {168, 16, 161, 57}},
    };
    for (const Placement &p : placements) {
        auto *widget = control<QWidget>(p.name);
        // Ends the test on a missing control, since the next lines dereference the pointer.
        ASSERT_NE(widget, nullptr) << p.name;
        EXPECT_EQ(widget->parentWidget()->objectName(), p.parent) << p.name;
        EXPECT_EQ(widget->geometry(), p.geometry) << p.name;
        EXPECT_TRUE(widget->isEnabled()) << p.name;
    }
    // The restore button's bottom is level with the frame's.
    EXPECT_EQ(control<QWidget>("Cmd_restore")->geometry().bottom(),
              control<QWidget>("Frame")->geometry().bottom());
}

TEST_F(FormMainTest, isFixedAtTheClientSizeWithOnlyACloseButton)
{
    EXPECT_EQ(m_window->size(), QSize(340, 79));
    // Equal minimum and maximum sizes are what fix the window: the resize to 600 by 200 further
    // down is clamped back to 340 by 79.
    EXPECT_EQ(m_window->minimumSize(), QSize(340, 79));
    EXPECT_EQ(m_window->maximumSize(), QSize(340, 79));
    const Qt::WindowFlags flags = m_window->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    m_window->resize(600, 200);
    EXPECT_EQ(m_window->size(), QSize(340, 79));
}

TEST_F(FormMainTest, focusStartsOnTheSelectorAndTabsInItsFixedOrder)
{
    // QApplication::focusWidget() is null while no window of the program is active, so the window
    // has to be active before the focus can be read.
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    EXPECT_EQ(QApplication::focusWidget(), selector());
    // The last name is the control the focus started on, so four Tabs walk the whole ring and
    // prove that it closes.
    const QStringList order{"Cmd_openCom", "Txt_serialcfg", "Cmd_restore", "Cbo_com"};
    for (const QString &next : order) {
        // The key goes to whichever control has the focus now, so one wrong step also shifts the
        // steps after it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), next);
    }
}

TEST_F(FormMainTest, openShowsOffLightRedAndLocksTheSelectorAgainstEveryInput)
{
    click(openCom());
    ASSERT_TRUE(portOpen()) << port()->lastError().toStdString();
    EXPECT_EQ(openCom()->text(), "OFF");
    EXPECT_EQ(shownBackground(selector()), kLightRed);
    // Locked and enabled at once: the selector refuses changes but is not greyed out, so it can
    // still show its colour.
    EXPECT_TRUE(selector()->isLocked());
    EXPECT_TRUE(selector()->isEnabled());

    // Set up before the inputs below, because a selector that moved and then jumped back would end
    // on Com1 and pass the text check, yet count two changes here.
    const QSignalSpy changes(selector(), &QComboBox::currentIndexChanged);
    QTest::mouseClick(selector(), Qt::LeftButton);
    EXPECT_FALSE(selector()->view()->isVisible()) << "no popup while locked";
    // On an unlocked combo box the first three keys move the selection, C searches for an entry
    // starting with that letter, and F4 opens the list.
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_PageDown, Qt::Key_End, Qt::Key_C, Qt::Key_F4})
        QTest::keyClick(selector(), key);
    // Alt with Down is the other keyboard way to open a combo box's list, so it is tried apart
    // from the plain Down above.
    QTest::keyClick(selector(), Qt::Key_Down, Qt::AltModifier);
    // An angle delta of -120 is one notch of an ordinary wheel towards the user, which would step
    // an unlocked selector to the next entry.
    QWheelEvent wheel(QPointF(10, 10), selector()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(selector(), &wheel);
    // Calls the popup directly as well, so the lock has to hold in showPopup() itself and not just
    // in the handling of keys and clicks.
    selector()->showPopup();
    EXPECT_FALSE(selector()->view()->isVisible());
    EXPECT_EQ(changes.count(), 0) << "not even a change that was undone";
    EXPECT_EQ(selector()->currentText(), "Com1");

    // The lock covers the selector alone; the settings stay editable and Restore stays usable
    // while the port is open.
    EXPECT_TRUE(settings()->isEnabled() && !settings()->isReadOnly());
    EXPECT_TRUE(restore()->isEnabled());
}

TEST_F(FormMainTest, restoreClickPutsTheCommandOnTheLine)
{
    click(openCom());
    ASSERT_TRUE(portOpen());
    click(restore());
    // Thirteen bytes is the full length of the command: seven for the name, one for the colon and
    // five for RSTOR.
    EXPECT_EQ(m_line.read(13), QByteArray("kestrow:RSTOR"));
}

TEST_F(FormMainTest, closeShowsOnLightGreenAndUnlocks)
{
    click(openCom());
    // The same button closes an open port, so the second click undoes the first.
    click(openCom());
    EXPECT_FALSE(portOpen());
    EXPECT_EQ(openCom()->text(), "ON");
    EXPECT_EQ(shownBackground(selector()), kLightGreen);
    EXPECT_FALSE(selector()->isLocked());
    // Proves the unlocking with a real key, which the locked selector ignores: Down moves from
    // Com1 to Com2.
    QTest::keyClick(selector(), Qt::Key_Down);
    EXPECT_EQ(selector()->currentText(), "Com2");
}

TEST_F(FormMainTest, failedOpenShowsTheBoxWithItsReasonAndKeepsTheDisplay)
{
    // Positions count from zero, so 4 is Com5. The fixture provides one device, which is Com1, so
    // nothing stands behind this entry and the reason can name where the device is.
    selector()->setCurrentIndex(4);
    const SeenBox box = clickExpectingBox(openCom());
    EXPECT_EQ(box.text, "Open Com Err");
    EXPECT_EQ(box.detail, "Com5: no serial device — Com1 is " + m_line.devicePath());
    EXPECT_EQ(box.title, "KestrowII 出厂设置恢复工具");
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_EQ(box.buttons, 1);
    EXPECT_TRUE(box.okButton);
    EXPECT_TRUE(box.modalAndActive);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the box was dismissed";
    // Still the starting caption and not ON: a failed open leaves the display alone, while ON
    // appears after a close.
    EXPECT_EQ(openCom()->text(), "打开串口");
    EXPECT_EQ(shownBackground(selector()), kWhite);
    EXPECT_FALSE(selector()->isLocked());
    EXPECT_FALSE(portOpen());
}

// A screen reader's press of a button is no user input that modality stops: while the box is up,
// the window takes none, and a press of Open or Restore is dropped, not run after the box.
TEST_F(FormMainTest, pressesFromAScreenReaderWhileTheBoxIsUp_areDropped)
{
    // Blanks in place of commas make the open fail and raise the box. The text stays that way, so
    // a press of Open that ran late would raise a second box.
    settings()->setText("115200 n 8 1");
    bool pressed = false;
    m_whileBoxUp = [&] {
        // The hook runs for each box that is dismissed. Pressing under the first one alone keeps a
        // second box, should one come, from starting further presses.
        if (std::exchange(pressed, true))
            return;
        for (QPushButton *button : {restore(), openCom()}) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
            // An ASSERT inside this lambda leaves the lambda, not the test, so the box is still
            // dismissed and the checks below still run.
            ASSERT_TRUE(accessible && accessible->actionInterface());
            accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            // The press clicks once its animation ends, still under the box.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !button->isDown(); }, 5000));
        }
    };
    const SeenBox box = clickExpectingBox(openCom());
    EXPECT_EQ(box.text, "Open Com Err");
    EXPECT_TRUE(furtherBoxes().isEmpty()) << "a press under the box ran afterwards and showed another";
    EXPECT_FALSE(portOpen());
    EXPECT_EQ(m_line.read(1, std::chrono::milliseconds(100)), QByteArray());
}

TEST_F(FormMainTest, aFrameTheLineCannotCarry_showsTheBoxAndKeepsTheDisplay)
{
    // The text is well formed; it is the pseudo-terminal that keeps 8 data bits and no parity. The
    // open has to compare what the line took with what was asked for to notice this.
    settings()->setText("9600,e,7,1");
    const SeenBox box = clickExpectingBox(openCom());
    EXPECT_EQ(box.text, "Open Com Err");
    EXPECT_EQ(box.detail,
              "the line cannot carry 7 data bits with even parity (it set 8 data bits, no parity)");
    EXPECT_FALSE(portOpen());
    EXPECT_EQ(openCom()->text(), "打开串口");
    EXPECT_FALSE(selector()->isLocked());
}

TEST_F(FormMainTest, restoreWithNoPortOpen_sendsNothing)
{
    click(restore());
    // An empty result after the 50 ms wait is the pass here; the click also must not open the port
    // by itself.
    EXPECT_EQ(m_line.read(1, std::chrono::milliseconds(50)), QByteArray());
    EXPECT_FALSE(portOpen());
}

TEST_F(FormMainTest, editedSettingsApplyOnlyAtTheNextOpen)
{
    click(openCom());
    ASSERT_TRUE(portOpen());
    settings()->setText("9600,n,8,2");
    EXPECT_EQ(port()->appliedSettings().baudRate, 115200);
    // Read from the line itself, so this catches a speed change that the port's own record of its
    // settings would miss.
    const termios stillOpen = m_line.lineTermios();
    EXPECT_EQ(cfgetospeed(&stillOpen), speed_t(B115200));
    // The first click closes the port and the second opens it again, which is when the edited text
    // is read.
    click(openCom());
    click(openCom());
    ASSERT_TRUE(portOpen());
    const termios line = m_line.lineTermios();
    EXPECT_EQ(cfgetospeed(&line), speed_t(B9600));
    // CSTOPB set means two stop bits, the last field of the edited text.
    EXPECT_NE(line.c_cflag & CSTOPB, 0U);
}

TEST_F(FormMainTest, theListShowsTheDeviceBehindEachNumberOnceItPopsUp_andFollowsPlugAndUnplugWhileOpen)
{
    const auto shown = [&](int role) {
        QStringList texts;
        for (int position = 0; position < selector()->count(); ++position)
            texts.append(selector()->itemData(position, role).toString());
        return texts;
    };
    // Twenty empty texts: an entry without data for the role yields an empty string, which
    // compares equal to these.
    EXPECT_EQ(shown(Qt::ToolTipRole), QStringList(20, QString())) << "nothing is looked at before the popup";
    selector()->showPopup();
    const QStringList noDevice(19, QStringLiteral("no serial device"));
    EXPECT_EQ(shown(Qt::ToolTipRole), QStringList{m_line.devicePath()} + noDevice);
    EXPECT_EQ(shown(PortEntryDelegate::kDescriptionRole),
              QStringList{"ttyUSB0"} + QStringList(19, QString()));
    EXPECT_EQ(shown(Qt::DisplayRole), kComEntries) << "the entries' own texts stay";
    EXPECT_EQ(selector()->toolTip(), m_line.devicePath()) << "the closed selector tells its entry's device";
    EXPECT_TRUE(selector()->accessibleDescription().endsWith("\n" + m_line.devicePath()));
    // A screen reader hears each entry's device as the entry's description.
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(selector()->view());
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->tableInterface(), nullptr);
    QStringList heard;
    // Reads the texts through the accessibility table, one row for each entry, to show that the
    // view passes them on and not just the model.
    for (int row = 0; row < list->tableInterface()->rowCount(); ++row)
        heard.append(list->tableInterface()->cellAt(row, 0)->text(QAccessible::Description));
    EXPECT_EQ(heard, shown(Qt::ToolTipRole));

    // A second pseudo-terminal, linked into the watched folder under a device name, plays the
    // device being plugged in. It takes the next number, Com2, at position 1.
    const PtyLine other;
    ASSERT_TRUE(QFile::link(other.slaveName(), m_line.deviceDir() + "/ttyACM0"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return shown(Qt::ToolTipRole).at(1) == m_line.deviceDir() + "/ttyACM0"; }, 10000))
        << "the open list follows the plug";
    m_line.unplug();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(Qt::ToolTipRole).at(0) == "no serial device"; }, 10000))
        << "and the unplug";
    // Numbers stay with their devices: ttyACM0 remains Com2 and does not move up when Com1 loses
    // its device.
    EXPECT_EQ(shown(Qt::ToolTipRole).at(1), m_line.deviceDir() + "/ttyACM0") << "which moves no other device";
    selector()->hidePopup();
}

// The box of a failed open runs an event loop of its own; a device that comes meanwhile reaches
// the list only once the click is done, and the list is refilled once for all of it.
TEST_F(FormMainTest, aDeviceThatComesWhileTheBoxIsUp_reachesTheListOnceTheClickIsDone)
{
    const auto tooltips = [&] {
        QStringList texts;
        for (int position = 0; position < selector()->count(); ++position)
            texts.append(selector()->itemData(position, Qt::ToolTipRole).toString());
        return texts;
    };
    const QSignalSpy refills(port(), &MSComm::portEntriesChanged);
    const PtyLine other;
    const QString arriving = m_line.deviceDir() + "/ttyACM0";
    // Starts at -1 so that a hook that did not run cannot pass for the expected count of 0.
    int refillsWhileUp = -1;
    QStringList tooltipsWhileUp;
    m_whileBoxUp = [&] {
        // A watch of the test's own: once it has seen the device, the tool's watch has it too.
        DeviceWatcher watch(SystemRoots{m_line.deviceDir(), m_line.sysfsDir()});
        QSignalSpy seen(&watch, &DeviceWatcher::deviceArrived);
        ASSERT_TRUE(QFile::link(other.slaveName(), arriving));
        ASSERT_TRUE(seen.wait(10000));
        QCoreApplication::processEvents();
        refillsWhileUp = int(refills.count());
        tooltipsWhileUp = tooltips();
    };
    // Position 2 is Com3. The arriving device becomes Com2, so this open fails with or without it
    // and the box is certain to come.
    selector()->setCurrentIndex(2);
    EXPECT_EQ(clickExpectingBox(openCom()).text, "Open Com Err") << "nothing is behind Com3";
    EXPECT_EQ(refillsWhileUp, 0) << "nothing reaches the list while the click's box is up";
    EXPECT_EQ(tooltipsWhileUp, QStringList(20, QString()));
    EXPECT_EQ(refills.count(), 1) << "the first scan and the arrival, told once";
    EXPECT_EQ(tooltips().mid(0, 2), QStringList({m_line.devicePath(), arriving}));
}

// The look for other holders runs beside the window's thread, which paints meanwhile: a paint
// asked for as the click begins comes while the open is still under way.
TEST_F(FormMainTest, theWindowPaintsWhileAnOpenDecides)
{
    struct PaintsDuringTheOpen : QObject {
        const MSComm *port = nullptr;
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            // Counts a paint just while the port is still opening; paints before or after prove
            // nothing. Returning false lets the event go on to the window.
            paints += port->state() == MSComm::State::Opening && event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } watch;
    // Set before the filter is installed, because the filter dereferences it on the events it
    // sees.
    watch.port = port();
    m_window->installEventFilter(&watch);
    // update() merely schedules a paint, which needs a running event loop to arrive; a click that
    // blocked the window's thread during the open would leave the count at 0.
    QObject::connect(openCom(), &QPushButton::clicked, [&] { m_window->update(); });
    click(openCom());
    EXPECT_TRUE(portOpen());
    EXPECT_GT(watch.paints, 0);
}

// What a screen reader says: each control's name is the text it shows, so that a user who hears
// it knows what to click, and its description what the control does.
TEST_F(FormMainTest, accessibleNamesAreTheShownTextsInEachState)
{
    const auto said = [&](const char *name, QAccessible::Text text = QAccessible::Name) {
        return QAccessible::queryAccessibleInterface(control<QWidget>(name))->text(text);
    };
    // Inside this lambda the parameter openCom is the expected caption and hides the fixture's
    // accessor of that name.
    const auto expectNames = [&](const QString &openCom, const char *state) {
        EXPECT_EQ(said("Frame"), "Serial:") << state;
        EXPECT_EQ(said("Cbo_com"), "Com1") << state;
        // The settings field has no caption of its own to read out, so it carries a fixed name and
        // its text is reported as the value.
        EXPECT_EQ(said("Txt_serialcfg"), "Serial settings") << state;
        EXPECT_EQ(said("Txt_serialcfg", QAccessible::Value), "115200,n,8,1") << state;
        EXPECT_EQ(said("Cmd_openCom"), openCom) << state;
        EXPECT_EQ(said("Cmd_restore"), QString::fromUtf8("上电后3秒内点我")) << state;
        for (const char *name : {"Frame", "Cbo_com", "Txt_serialcfg", "Cmd_openCom", "Cmd_restore"})
            EXPECT_FALSE(said(name, QAccessible::Description).isEmpty()) << name << " " << state;
    };
    expectNames(QString::fromUtf8("打开串口"), "at start");
    click(openCom());
    ASSERT_TRUE(portOpen());
    expectNames("OFF", "open");
    click(openCom());
    expectNames("ON", "closed");
}

TEST_F(FormMainTest, closingWithThePortOpen_deliversPendingOutputAndReleasesThePort)
{
    click(openCom());
    ASSERT_TRUE(portOpen());
    click(restore());
    // Destroys the window with the port open and the command just sent. From here on the fixture's
    // accessors must not be used, since they go through m_window.
    m_window.reset();
    EXPECT_EQ(m_line.read(13), QByteArray("kestrow:RSTOR"));
    // A second port object over the same folders has to open at once, which shows that the
    // window's end let go of the device.
    MSComm again(SystemRoots{m_line.deviceDir(), m_line.sysfsDir()});
    EXPECT_TRUE(again.setPortOpen(true)) << again.lastError().toStdString();
}

// Each row puts its own style and a dark palette on the whole application; TearDown puts the
// test program's own back, so that a failed check cannot leave them to later tests.
class SelectorColourInStyle : public FormMainOnPty, public testing::WithParamInterface<const char *> {
protected:
    // The base version has to be called too: it stops the box watch and reports boxes that nobody
    // expected.
    void TearDown() override
    {
        QApplication::setPalette(m_palette);
        QApplication::setStyle(QStyleFactory::create(m_style));
        FormMainOnPty::TearDown();
    }

    const QPalette m_palette = QApplication::palette();
    // Both members are filled when the fixture is constructed, before a test changes anything. The
    // style is kept by name because QApplication deletes the old style object when another is set,
    // so a pointer to it would dangle.
    const QString m_style = QApplication::style()->name();
};

TEST_P(SelectorColourInStyle, showsEachStatesColourWithDarkText)
{
    QStyle *style = QStyleFactory::create(GetParam());
    ASSERT_NE(style, nullptr);
    QPalette dark;
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::Button, QColor(40, 40, 40));
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    // QApplication takes ownership of the style, so the test must not delete it.
    QApplication::setStyle(style);
    QApplication::setPalette(dark);

    EXPECT_EQ(shownBackground(selector()), kWhite);
    click(openCom());
    EXPECT_EQ(shownBackground(selector()), kLightRed);
    // The palette asks for white text, so dark pixels show that the selector sets its own text
    // colour. The background cannot pass for text: light red has a lightness of about (255 + 128)
    // / 2 = 191 and light green about 223.
    EXPECT_LT(darkestTextPixel(selector()), 64);
    click(openCom());
    EXPECT_EQ(shownBackground(selector()), kLightGreen);
    EXPECT_LT(darkestTextPixel(selector()), 64);
}

INSTANTIATE_TEST_SUITE_P(Styles, SelectorColourInStyle, testing::Values("Fusion", "Windows"));

} // namespace
