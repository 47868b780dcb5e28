#pragma once

// The real executable under Xvfb, in a mount namespace whose /dev holds only a pty as ttyUSB0,
// driven by clicks at the buttons' places.
#include "endprocess.h"
#include "privatelock.h"
#include "ptyline.h"
#include "xscreen.h"

#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

inline QString runTool(const QString &program, const QStringList &arguments,
                       const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

inline bool waitFor(const std::function<bool()> &condition, int milliseconds = 10000)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

// An Xvfb server of the test's own, ended by its pid when the test ends. It never resets: a
// server whose last client leaves resets, and refuses whoever connects meanwhile. It takes no
// lock file: every test's server is display :0 of the test's own network namespace, and the lock
// files in the shared /tmp would refuse all but one.
class Xvfb {
public:
    Xvfb()
    {
        m_process.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-noreset", "-nolock", "-screen", "0",
                                                 "640x240x24", "-nolisten", "tcp"});
        if (!m_process.waitForStarted())
            return;
        while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) {
        }
        const QByteArray number = m_process.readLine().trimmed();
        if (!number.isEmpty())
            m_display = ":" + number;
    }
    ~Xvfb() { end(); }
    Xvfb(const Xvfb &) = delete;
    Xvfb &operator=(const Xvfb &) = delete;

    QByteArray display() const { return m_display; }
    bool screenOpen()
    {
        if (!m_screen && !m_display.isEmpty())
            m_screen = std::make_unique<XScreen>(m_display);
        return m_screen && m_screen->isOpen();
    }
    const XScreen &screen() const { return *m_screen; }
    void end()
    {
        m_screen.reset();
        endProcess(m_process);
    }

private:
    QProcess m_process;
    QByteArray m_display;
    std::unique_ptr<XScreen> m_screen;
};

// The tool's /dev of its own is made as for a test, with nothing behind its ttyUSB0.
inline bool privateDevWorks()
{
    QProcess probe;
    probe.start(QStringLiteral("unshare"),
                {"-m", "--propagation", "private", "sh", PRIVATE_DEV_SCRIPT, "/dev/null", "true"});
    return probe.waitForFinished(5000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

class EndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty() ||
            QStandardPaths::findExecutable("xdotool").isEmpty())
            GTEST_SKIP() << "Xvfb or xdotool is not installed; the end-to-end test needs both";
        if (!privatelock::isPrivate())
            GTEST_SKIP() << privatelock::whyNot().toStdString();
        if (!privateDevWorks())
            GTEST_SKIP() << "a private /dev cannot be made here (unshare -m with " PRIVATE_DEV_SCRIPT
                            " failed)";
        ASSERT_TRUE(m_line.isValid());
        ASSERT_FALSE(m_xvfb.display().isEmpty()) << "Xvfb did not start";
        ASSERT_TRUE(m_xvfb.screenOpen());
        m_environment.insert("DISPLAY", QString::fromLatin1(m_xvfb.display()));
        m_environment.insert("QT_QPA_PLATFORM", "xcb");
        m_environment.remove("QT_SCALE_FACTOR");
        // As a desktop session gives one: without it Qt makes one in /tmp, and leaves it there.
        m_environment.insert("XDG_RUNTIME_DIR", m_runtime.path());
        prepareEnvironment(m_environment);
        m_app.setProcessEnvironment(m_environment);
        m_app.start(QStringLiteral("unshare"), {"-m", "--propagation", "private", "sh", PRIVATE_DEV_SCRIPT,
                                                m_line.slaveName(), KESTROW_EXECUTABLE});
        ASSERT_TRUE(m_app.waitForStarted());
        const QString found = runTool("xdotool", {"search", "--sync", "--name", "KestrowII"}, m_environment);
        m_window = found.section(u'\n', 0, 0).trimmed();
        ASSERT_FALSE(m_window.isEmpty()) << "the window did not appear";
        // The window has its name before it is mapped. A click before it shows and is drawn,
        // its selector white, would go to the screen behind it.
        ASSERT_TRUE(waitFor([&] { return m_xvfb.screen().isViewable(windowId()); }))
            << "the window never showed";
        m_origin = m_xvfb.screen().origin(windowId());
        ASSERT_TRUE(selectorShows(QColor(255, 255, 255))) << "the window was never drawn";
    }
    // What a test adds to the tool's environment before it starts.
    virtual void prepareEnvironment(QProcessEnvironment &) {}

    void TearDown() override { endProcess(m_app); }

    void clickAt(QPoint inWindow)
    {
        runTool("xdotool",
                {"mousemove", "--window", m_window, QString::number(inWindow.x()),
                 QString::number(inWindow.y()), "click", "1"},
                m_environment);
    }
    unsigned long windowId() const { return m_window.toULong(); }
    bool selectorShows(const QColor &colour)
    {
        // Inside the selector, away from its text and arrow.
        return waitFor([&] { return m_xvfb.screen().pixel(m_origin.x() + 61, m_origin.y() + 40) == colour; });
    }

    static constexpr QPoint kOpenCom{8 + 88 + 28, 8 + 16 + 20};
    static constexpr QPoint kRestore{168 + 80, 16 + 28};

    PtyLine m_line;
    Xvfb m_xvfb;
    QTemporaryDir m_runtime;
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
    QProcess m_app;
    QString m_window;
    QPoint m_origin;
};
