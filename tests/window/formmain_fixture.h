#pragma once

#include "line/mscomm.h"
#include "openwait.h"
#include "privatelock.h"
#include "ptyline.h"
#include "qtprinting.h"
#include "window/boxdetail.h"
#include "window/formmain.h"
#include "window/lockablecombobox.h"

#include <QApplication>
#include <QEventLoop>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

// A shown FormMain whose Com1 is a pseudo-terminal. Any modal box is dismissed as soon as it
// shows and kept for the test, so an open that fails where it should not fails the test
// instead of waiting forever for a click on OK.
class FormMainOnPty : public testing::Test {
protected:
    // What a box showed while it was up.
    struct SeenBox {
        QString text;
        QString detail;
        QString title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QList<QAbstractButton *>::size_type buttons = 0;
        bool okButton = false;
        QString okText;
        bool modalAndActive = false;
    };

    void SetUp() override
    {
        if (!privatelock::isPrivate())
            GTEST_SKIP() << privatelock::whyNot().toStdString();
        ASSERT_TRUE(m_line.isValid());
        m_window = std::make_unique<FormMain>(SystemRoots{m_line.deviceDir(), m_line.sysfsDir()});
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        QObject::connect(&m_boxWatch, &QTimer::timeout, [this] { dismissBox(); });
        m_boxWatch.start(10);
    }

    void TearDown() override
    {
        m_boxWatch.stop();
        for (const SeenBox &box : m_boxes)
            ADD_FAILURE() << "unexpected box: " << box.text.toStdString() << " / "
                          << box.detail.toStdString();
    }

    template <typename Control>
    Control *control(const char *name) const
    {
        return m_window->findChild<Control *>(QLatin1StringView(name));
    }
    LockableComboBox *selector() const { return control<LockableComboBox>("Cbo_com"); }
    QPushButton *openCom() const { return control<QPushButton>("Cmd_openCom"); }
    QPushButton *restore() const { return control<QPushButton>("Cmd_restore"); }
    QLineEdit *settings() const { return control<QLineEdit>("Txt_serialcfg"); }
    MSComm *port() const { return m_window->findChild<MSComm *>(QStringLiteral("MSComm")); }
    bool portOpen() const { return port()->portOpen().value_or(false); }

    // Clicks, and lets the event loop run until an open that the click began has ended.
    void click(QPushButton *button) const
    {
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(openwait::untilEnded(*port()));
    }

    // Runs the event loop for the time given with the box watch at rest, so that only the
    // tool's own events wake the process. QTest::qWait naps 10 ms at a time and the watch looks
    // every 10 ms: in an emulated guest the two cost 40-75 ms of processor time a second, the
    // idle tool about 1 ms. A box that shows meanwhile is dismissed, and kept, once it is over.
    void runUndisturbed(std::chrono::milliseconds duration)
    {
        m_boxWatch.stop();
        QEventLoop loop;
        QTimer end;
        end.setSingleShot(true);
        QObject::connect(&end, &QTimer::timeout, [this, &loop] {
            m_boxWatch.start(10);
            loop.quit();
        });
        end.start(duration);
        loop.exec();
    }

    // Clicks the button, which is expected to raise one box; returns what the box showed, or
    // a null text when none came.
    SeenBox clickExpectingBox(QPushButton *button)
    {
        m_boxes.clear();
        click(button);
        return m_boxes.isEmpty() ? SeenBox{} : m_boxes.takeFirst();
    }
    // The boxes that came after the one clickExpectingBox() returned.
    const QList<SeenBox> &furtherBoxes() const { return m_boxes; }

private:
    void dismissBox()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || m_dismissing)
            return;
        const QScopedValueRollback dismissing(m_dismissing, true);
        if (m_whileBoxUp)
            m_whileBoxUp();
        QAbstractButton *okButton = box->button(QMessageBox::Ok);
        m_boxes.append({box->text(), boxdetail::plain(box->informativeText()), box->windowTitle(),
                        box->icon(), box->buttons().size(), okButton != nullptr,
                        okButton ? okButton->text() : QString(),
                        box->isModal() && QApplication::activeModalWidget() == box});
        if (okButton)
            okButton->click();
        else
            box->reject();
    }

    QTimer m_boxWatch;
    QList<SeenBox> m_boxes;
    bool m_dismissing = false;

protected:
    // What the test does while a box is up, before the box is dismissed.
    std::function<void()> m_whileBoxUp;
    PtyLine m_line;
    std::unique_ptr<FormMain> m_window;
};
