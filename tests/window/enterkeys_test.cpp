#include "formmain_fixture.h"

#include <QSignalSpy>

#include <chrono>

namespace {

constexpr auto kQuiet = std::chrono::milliseconds(50);

// A row: the button that has the focus and the Enter key that is pressed on it.
struct EnterPress {
    const char *name;
    const char *button;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

void PrintTo(const EnterPress &row, std::ostream *out)
{
    *out << row.name;
}

class FormMainKeys : public FormMainOnPty {
protected:
    void focus(QWidget *control)
    {
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasFocus());
    }

    // What a held key sends after its first press.
    static void sendRepeat(QWidget *control, Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, QStringLiteral("\r"), true);
        QApplication::sendEvent(control, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, QStringLiteral("\r"), true);
        QApplication::sendEvent(control, &release);
    }
};

class FormMainEnterOnAFocusedButton : public FormMainKeys, public testing::WithParamInterface<EnterPress> {};

TEST_P(FormMainEnterOnAFocusedButton, pressesItOnceAndNotAgainWhileTheKeyIsHeld)
{
    const EnterPress &row = GetParam();
    auto *button = control<QPushButton>(row.button);
    const bool restoring = button == restore();
    if (restoring) {
        click(openCom());
        ASSERT_TRUE(portOpen()) << port()->lastError().toStdString();
    }
    focus(button);
    const QSignalSpy presses(button, &QPushButton::clicked);
    QTest::keyPress(button, row.key, row.modifiers);
    for (int repeat = 0; repeat < 3; ++repeat)
        sendRepeat(button, row.key, row.modifiers);
    QTest::keyRelease(button, row.key, row.modifiers);
    // The keys that came while the open was under way are handled once it has ended.
    ASSERT_TRUE(openwait::untilEnded(*port()));

    EXPECT_EQ(presses.count(), 1);
    if (restoring) {
        EXPECT_EQ(m_line.read(13), QByteArray("kestrow:RSTOR"));
        EXPECT_EQ(m_line.read(1, kQuiet), QByteArray()) << "the command went out once";
    } else {
        EXPECT_TRUE(portOpen()) << "the open ran once: a second run would have closed it";
        EXPECT_EQ(openCom()->text(), "OFF");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FormMainEnterOnAFocusedButton,
    testing::Values(EnterPress{"openWithEnter", "Cmd_openCom", Qt::Key_Return, Qt::NoModifier},
                    EnterPress{"openWithTheKeypadsEnter", "Cmd_openCom", Qt::Key_Enter, Qt::KeypadModifier},
                    EnterPress{"restoreWithEnter", "Cmd_restore", Qt::Key_Return, Qt::NoModifier},
                    EnterPress{"restoreWithTheKeypadsEnter", "Cmd_restore", Qt::Key_Enter,
                               Qt::KeypadModifier}),
    [](const testing::TestParamInfo<EnterPress> &info) { return info.param.name; });

TEST_F(FormMainKeys, enterInTheSettingsTextOrTheSelectorPressesNoButton)
{
    const QSignalSpy opens(openCom(), &QPushButton::clicked);
    const QSignalSpy restores(restore(), &QPushButton::clicked);
    for (QWidget *control : {static_cast<QWidget *>(settings()), static_cast<QWidget *>(selector())}) {
        focus(control);
        QTest::keyClick(control, Qt::Key_Return);
        QTest::keyClick(control, Qt::Key_Enter, Qt::KeypadModifier);
    }
    EXPECT_EQ(opens.count(), 0);
    EXPECT_EQ(restores.count(), 0);
    EXPECT_FALSE(portOpen());
}

TEST_F(FormMainKeys, enterWithAModifierPressesNothing)
{
    focus(openCom());
    const QSignalSpy presses(openCom(), &QPushButton::clicked);
    for (Qt::KeyboardModifier modifier : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier})
        QTest::keyClick(openCom(), Qt::Key_Return, modifier);
    EXPECT_EQ(presses.count(), 0);
}

// The button as Qt draws a plain one: the same caption, font and size, focused from the
// keyboard in a window of its own, where the window's button is on the screen, so that the
// mouse is over both or neither.
QImage plainButtonLook(const QPushButton *like)
{
    QWidget window;
    auto *plain = new QPushButton(like->text(), &window);
    plain->setFont(like->font());
    plain->setGeometry(QRect(like->mapTo(like->window(), QPoint(0, 0)), like->size()));
    window.setGeometry(like->window()->geometry());
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        return {};
    plain->setFocus(Qt::TabFocusReason);
    return plain->grab().toImage();
}

// Enter makes no button a default one: a focused button looks as a plain focused button does.
TEST_F(FormMainKeys, aFocusedButtonLooksAsAPlainOne)
{
    for (QPushButton *button : {openCom(), restore()}) {
        const QImage plain = plainButtonLook(button);
        ASSERT_FALSE(plain.isNull());
        focus(button);
        const QImage shown = button->grab().toImage();
        EXPECT_EQ(shown, plain) << button->objectName().toStdString();
        EXPECT_FALSE(button->isDefault() || button->autoDefault()) << button->objectName().toStdString();
    }
}

} // namespace
