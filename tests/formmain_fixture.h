/*
 * Gives a test a real main window whose port lookup is pointed at a pseudo-terminal's directories,
 * with the other end of that line in m_line. SetUp builds and shows the window; the lookup helpers
 * then find its controls by object name, and the click helpers press them and answer the message
 * box that a press may raise.
 */
#pragma once

#include "formmain.h"
#include "lockablecombobox.h"
#include "mscomm.h"
#include "privatelock.h"
#include "ptyline.h"

#include <QApplication>
#include <QLineEdit>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// A shown FormMain whose Com1 is a pseudo-terminal.
class FormMainOnPty : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip returns with m_window still null, so a derived SetUp has to check IsSkipped()
        // before it uses the window.
        if (!privatelock::isPrivate())
            GTEST_SKIP() << privatelock::whyNot().toStdString();
        ASSERT_TRUE(m_line.isValid());
        m_window = std::make_unique<FormMain>(PortResolver(m_line.deviceDir(), m_line.sysfsDir()));
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }

    template <typename Control>
    Control *control(const char *name) const
    {
        // Null when no child has both this name and this type.
        return m_window->findChild<Control *>(QLatin1StringView(name));
    }
    LockableComboBox *selector() const { return control<LockableComboBox>("Cbo_com"); }
    QPushButton *openCom() const { return control<QPushButton>("Cmd_openCom"); }
    QPushButton *restore() const { return control<QPushButton>("Cmd_restore"); }
    QLineEdit *settings() const { return control<QLineEdit>("Txt_serialcfg"); }
    MSComm *port() const { return m_window->findChild<MSComm *>(QStringLiteral("MSComm")); }
    // A state that cannot be read counts as closed.
    bool portOpen() const { return port()->portOpen().value_or(false); }

    static void click(QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Clicks the button and handles the modal box that it is expected to raise; returns what
    // the handler saw, or a null box text when none came within the deadline.
    struct SeenBox {
        QString text;
        QString detail;
        QString title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QList<QAbstractButton *>::size_type buttons = 0;
        bool okButton = false;
        bool modalAndActive = false;
    };
    SeenBox clickExpectingBox(QPushButton *button)
    {
        SeenBox seen;
        QTimer poll;
        QDeadlineTimer deadline(5000);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box) {
                if (deadline.hasExpired())
                    poll.stop();
                return;
            }
            // Stopped before Ok is clicked, as that click can run events and a further tick would
            // overwrite what was seen.
            poll.stop();
            // Filled by position, so the order is that of SeenBox's fields; read before Ok closes
            // the box.
            seen = {box->text(),        box->informativeText(),
                    box->windowTitle(), box->icon(),
                    box->buttons().size(), box->button(QMessageBox::Ok) != nullptr,
                    box->isModal() && QApplication::activeModalWidget() == box};
            box->button(QMessageBox::Ok)->click();
        });
        // Started before the click: the timer fires from the event loop that a modal box runs
        // inside it, while click() has yet to return.
        poll.start(10);
        click(button);
        return seen;
    }

    // Declared before the window and so destroyed after it: the window goes while its line still
    // exists.
    PtyLine m_line;
    std::unique_ptr<FormMain> m_window;
};
