// The running window as a screen reader reads it: through AT-SPI, on a D-Bus session of the
// test's own, in English and in Simplified Chinese.
#include "busyprocesses.h"
#include "e2e_fixture.h"
#include "endprocess.h"
#include "qtprinting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// A D-Bus session bus of the test's own, with the accessibility bus and its registry already
// started, as a desktop session has them before any program starts. Both end with it. The accessibility bus's
// socket goes in a runtime directory of the bus's own, apart from any other test's.
class SessionBus {
public:
    // The session's display is the test's own, whatever display the test itself was started on.
    explicit SessionBus(const QByteArray &display)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", m_runtime.path());
        environment.insert("DISPLAY", QString::fromLatin1(display));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        if (!m_process.waitForStarted())
            return;
        while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) {
        }
        m_address = QString::fromLatin1(m_process.readLine().trimmed());
        environment.insert("DBUS_SESSION_BUS_ADDRESS", m_address);
        const QString reply = runTool(
            "dbus-send",
            {"--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"},
            environment);
        const QString accessibilityBus = QRegularExpression("string \"(.+)\"").match(reply).captured(1);
        // The registry, which lists the programs to a screen reader, starts at its first call.
        m_accessibilityBusUp =
            !accessibilityBus.isEmpty() &&
            runTool("dbus-send",
                    {"--bus=" + accessibilityBus, "--print-reply", "--dest=org.a11y.atspi.Registry",
                     "/org/a11y/atspi/accessible/root", "org.freedesktop.DBus.Peer.Ping"},
                    environment)
                .startsWith("method return");
    }
    ~SessionBus() { endProcess(m_process); }
    SessionBus(const SessionBus &) = delete;
    SessionBus &operator=(const SessionBus &) = delete;

    QString address() const { return m_accessibilityBusUp ? m_address : QString(); }
    QString runtimeDirectory() const { return m_runtime.path(); }

private:
    QTemporaryDir m_runtime;
    QProcess m_process;
    QString m_address;
    bool m_accessibilityBusUp = false;
};

// The locale as a desktop session sets it: LANG, and perhaps LANGUAGE, the user's list of
// languages, which comes first.
struct Language {
    const char *name;
    const char *lang;
    const char *language;
    bool chinese;
};

const Language kLanguages[] = {
    {"C", "C", nullptr, false},
    {"en_US", "en_US.UTF-8", nullptr, false},
    {"zh_CN", "zh_CN.UTF-8", nullptr, true},
    {"zh_CN_byLanguageOverC", "C", "zh_CN", true},
};

constexpr const char *kPython = "/usr/bin/python3";

class ScreenReader : public EndToEnd, public testing::WithParamInterface<Language> {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty() ||
            QProcess::execute(kPython, {"-c", "import pyatspi"}) != 0)
            GTEST_SKIP() << "dbus-daemon, or pyatspi for " << kPython << ", is not installed";
        ASSERT_FALSE(m_bus.address().isEmpty()) << "the session bus or its accessibility bus did not start";
        EndToEnd::SetUp();
    }

    void prepareEnvironment(QProcessEnvironment &environment) override
    {
        environment.insert("DBUS_SESSION_BUS_ADDRESS", m_bus.address());
        environment.insert("XDG_RUNTIME_DIR", m_bus.runtimeDirectory());
        environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        for (const char *overriding : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
            environment.remove(overriding);
        environment.insert("LANG", QString::fromLatin1(GetParam().lang));
        if (GetParam().language)
            environment.insert("LANGUAGE", QString::fromLatin1(GetParam().language));
    }

    QString inLanguage(const char *english, const char *chinese) const
    {
        return QString::fromUtf8(GetParam().chinese ? chinese : english);
    }

    QJsonArray read() const
    {
        const QString json =
            runTool(kPython, {ATSPI_TREE_SCRIPT, QString::number(m_app.processId())}, m_environment);
        return QJsonDocument::fromJson(json.toUtf8()).array();
    }

    // Reads until an object of the role and name shows, within a deadline; gives it, or nothing.
    // Each read walks the whole tree over D-Bus, which takes seconds on a loaded machine.
    QJsonObject waitForObject(const QString &role, const QString &name)
    {
        constexpr int kReadDeadlineMillis = 30000;
        QJsonObject found;
        waitFor(
            [&] {
                const QJsonArray tree = read();
                for (const QJsonValue value : tree) {
                    if (value[u"role"] == role && value[u"name"] == name)
                        found = value.toObject();
                }
                return !found.isEmpty();
            },
            kReadDeadlineMillis);
        return found;
    }

    static constexpr QPoint kSettings{8 + 8 + 36, 8 + 40 + 9};

    SessionBus m_bus{m_xvfb.display()};
};

TEST_P(ScreenReader, hearsTheShownCaptionsAndWhatEachControlDoes_andTheBoxWhole)
{
    EXPECT_FALSE(waitForObject("ROLE_FILLER", QString::fromUtf8("KestrowII 出厂设置恢复工具")).isEmpty());
    const QJsonObject openCom = waitForObject("ROLE_PUSH_BUTTON", QString::fromUtf8("打开串口"));
    ASSERT_FALSE(openCom.isEmpty()) << "the open button is not named by its caption";
    EXPECT_EQ(openCom[u"description"].toString(),
              inLanguage("Opens the chosen port with the settings, or closes it",
                         "按设置打开所选串口，或将其关闭"));
    const QJsonObject restore = waitForObject("ROLE_PUSH_BUTTON", QString::fromUtf8("上电后3秒内点我"));
    EXPECT_EQ(restore[u"description"].toString(),
              inLanguage("Sends the restore command; click within 3 seconds of switching the device on",
                         "发送恢复命令；请在设备上电后 3 秒内点击"));
    EXPECT_FALSE(waitForObject("ROLE_COMBO_BOX", "Com1")[u"description"].toString().isEmpty());
    const QJsonObject settings = waitForObject("ROLE_TEXT", inLanguage("Serial settings", "串口设置"));
    EXPECT_EQ(settings[u"text"].toString(), "115200,n,8,1");

    clickAt(kOpenCom);
    EXPECT_FALSE(waitForObject("ROLE_PUSH_BUTTON", "OFF").isEmpty()) << "the open port's button";
    clickAt(kOpenCom);
    EXPECT_FALSE(waitForObject("ROLE_PUSH_BUTTON", "ON").isEmpty()) << "the closed port's button";

    clickAt(kSettings);
    runTool("xdotool", {"key", "--window", m_window, "ctrl+a", "BackSpace"}, m_environment);
    runTool("xdotool", {"type", "--window", m_window, "115200 n 8 1"}, m_environment);
    clickAt(kOpenCom);
    EXPECT_FALSE(waitForObject("ROLE_LABEL", "Open Com Err").isEmpty());
    EXPECT_FALSE(
        waitForObject("ROLE_LABEL", inLanguage("settings refused: fields are separated by commas, as in "
                                               "115200,n,8,1",
                                               "设置被拒绝：各字段须用逗号分隔，例如 115200,n,8,1"))
            .isEmpty());
    EXPECT_FALSE(waitForObject("ROLE_PUSH_BUTTON", inLanguage("OK", "确定")).isEmpty()) << "the box's button";
    runTool("xdotool", {"key", "Return"}, m_environment);
}

// A screen reader's press comes as a timer and a posted event, not as user input, and still
// waits for the click before it: Restore and then Open pressed while a slow open looks for
// holders send the command once the port is open, and then close it, as a second click does.
class ScreenReaderPresses : public ScreenReader {
protected:
    // Waits for one line of the presser's output.
    static QString lineOf(QProcess &presser)
    {
        const bool came = waitFor(
            [&] {
                presser.waitForReadyRead(100);
                return presser.canReadLine();
            },
            60000);
        return came ? QString::fromUtf8(presser.readLine()).trimmed() : QString();
    }
};

TEST_P(ScreenReaderPresses, restoreThenOpenPressedDuringASlowOpen_runAfterItInOrder)
{
    const QString openCaption = QString::fromUtf8("打开串口");
    const QString restoreCaption = QString::fromUtf8("上电后3秒内点我");
    ASSERT_FALSE(waitForObject("ROLE_PUSH_BUTTON", openCaption).isEmpty());
    constexpr int kProcesses = 2000;
    const BusyProcesses others(kProcesses, 100);
    ASSERT_EQ(others.why(), "");
    QProcess presser;
    presser.setProcessEnvironment(m_environment);
    presser.start(kPython, {ATSPI_PRESS_SCRIPT, QString::number(m_app.processId()), openCaption,
                            restoreCaption, openCaption});
    ASSERT_EQ(lineOf(presser), "ready");

    clickAt(kOpenCom);
    // The tool's own hold comes first, and the look for other holders after it. Its lock file
    // says so without an open of the line, which the tool would count as another program's.
    ASSERT_TRUE(waitFor([] { return QFile::exists("/run/lock/LCK..ttyUSB0"); }));
    QStringList openCaptions;
    for (int press = 0; press < 2; ++press) {
        presser.write("\n");
        openCaptions.append(lineOf(presser));
    }
    if (openCaptions.last() != openCaption)
        GTEST_SKIP() << "the open ended before both presses; nothing was pressed during it";

    EXPECT_EQ(m_line.read(13, std::chrono::seconds(20)), QByteArray("kestrow:RSTOR"));
    EXPECT_TRUE(selectorShows(QColor(192, 255, 192))) << "the open press closed the port afterwards";
    EXPECT_EQ(m_line.read(1, std::chrono::milliseconds(200)), QByteArray()) << "the command went once";
    endProcess(presser, AskToEnd::CloseInput);
}

INSTANTIATE_TEST_SUITE_P(InC, ScreenReaderPresses, testing::Values(kLanguages[0]),
                         [](const testing::TestParamInfo<Language> &info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Languages, ScreenReader, testing::ValuesIn(kLanguages),
                         [](const testing::TestParamInfo<Language> &info) { return info.param.name; });

} // namespace
