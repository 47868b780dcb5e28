#pragma once

#include <QObject>

#include <initializer_list>

class QAbstractButton;

// Enter and the keypad's Enter press the button that has the focus, as on GTK and KDE desktops.
// It activates the focused control and makes no default button, so that no button changes its
// look. It does not act on other controls' Enter, nor on a key held down.
class EnterPressesButton final : public QObject {
public:
    // The filter lives as long as `owner`.
    static void install(QObject *owner, std::initializer_list<QAbstractButton *> buttons);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
