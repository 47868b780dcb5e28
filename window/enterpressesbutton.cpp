#include "window/enterpressesbutton.h"

#include <QAbstractButton>
#include <QKeyEvent>

void EnterPressesButton::install(std::initializer_list<QAbstractButton *> buttons)
{
    for (QAbstractButton *button : buttons)
        button->installEventFilter(new EnterPressesButton(button));
}

bool EnterPressesButton::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier, so that bit is masked out before looking for real
    // modifiers.
    if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    // A key kept down presses once, as a mouse button kept down does.
    if (!key->isAutoRepeat())
        static_cast<QAbstractButton *>(watched)->click();
    // Repeats are swallowed too, so the button never sees them.
    return true;
}
