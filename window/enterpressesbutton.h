#pragma once

#include <QObject>

#include <initializer_list>

class QAbstractButton;

// Makes Enter and the keypad's Enter press the focused button, as on GTK and KDE desktops,
// without a default button, so that no button changes its appearance. An auto-repeating key
// presses once; Enter with a modifier, or on another control, presses nothing.
class EnterPressesButton final : public QObject {
public:
    // Each button gets a filter of its own, which lives as long as the button.
    static void install(std::initializer_list<QAbstractButton *> buttons);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
