#pragma once

#include <QObject>

#include <initializer_list>

class QAbstractButton;

// Enter and the keypad's Enter press the button that has the focus, as on GTK and KDE desktops:
// the activation of the focused control, with no default button, so that no button changes its
// look. A key held down presses once; Enter with a modifier, or on another control, presses
// nothing.
class EnterPressesButton final : public QObject {
public:
    // Each button gets a filter of its own, which lives as long as the button.
    static void install(std::initializer_list<QAbstractButton *> buttons);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
