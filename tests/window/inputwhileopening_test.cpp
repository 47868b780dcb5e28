#include "formmain_fixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QWindow>

#include <functional>

namespace {

enum class Target { Selector, TextBox };
enum class Input { Key, Click };

// The user's own input to a control, which no click of the tool's queue takes.
struct InputWhileOpening {
    const char *name;
    Target target;
    Input input;
    // Whether the input shows once the open has ended: the selector is locked by then.
    bool showsAfterwards = true;
};

void PrintTo(const InputWhileOpening &row, std::ostream *out)
{
    *out << row.name;
}

class FormMainInputWhileOpening : public FormMainOnPty,
                                  public testing::WithParamInterface<InputWhileOpening> {
protected:
    QWidget *target() const
    {
        return GetParam().target == Target::Selector ? static_cast<QWidget *>(selector()) : settings();
    }

    // As the window system delivers it: to the native window first, then to the control.
    void give() const
    {
        QWindow *window = m_window->windowHandle();
        if (GetParam().input == Input::Click) {
            QTest::mouseClick(window, Qt::LeftButton, {},
                              target()->mapTo(m_window.get(), target()->rect().center()));
        } else if (GetParam().target == Target::Selector) {
            QTest::keyClick(window, Qt::Key_Down);
        } else {
            QTest::keyClick(window, 'x');
        }
    }

    bool shows() const
    {
        if (GetParam().input == Input::Click) {
            return GetParam().target == Target::Selector ? selector()->view()->isVisible()
                                                         : QApplication::focusWidget() == settings();
        }
        return GetParam().target == Target::Selector ? selector()->currentIndex() != 0
                                                     : settings()->text().contains(u'x');
    }
};

// The open's end comes through the event loop, which nothing here runs until the wait for it:
// the input reaches the window while the open decides. The button is pressed as a screen reader
// presses it, so that the focus stays where the keys go.
TEST_P(FormMainInputWhileOpening, waitsUntilTheOpenHasEnded)
{
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    if (GetParam().input == Input::Key)
        target()->setFocus();
    openCom()->click();
    ASSERT_EQ(port()->state(), MSComm::State::Opening);

    give();
    EXPECT_FALSE(shows()) << "the input took effect while the open decided";
    EXPECT_EQ(port()->state(), MSComm::State::Opening);
    ASSERT_TRUE(openwait::untilEnded(*port()));
    ASSERT_TRUE(portOpen()) << port()->lastError().toStdString();
    EXPECT_EQ(shows(), GetParam().showsAfterwards);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, FormMainInputWhileOpening,
    testing::Values(
        InputWhileOpening{.name = "keyInTheTextBox", .target = Target::TextBox, .input = Input::Key},
        InputWhileOpening{.name = "clickOnTheTextBox", .target = Target::TextBox, .input = Input::Click},
        InputWhileOpening{.name = "keyOnTheSelector",
                          .target = Target::Selector,
                          .input = Input::Key,
                          .showsAfterwards = false},
        InputWhileOpening{.name = "clickOnTheSelector",
                          .target = Target::Selector,
                          .input = Input::Click,
                          .showsAfterwards = false}),
    [](const testing::TestParamInfo<InputWhileOpening> &info) { return info.param.name; });

} // namespace
