#include "line/diagnosis.h"
#include "line/ownhold.h"
#include "mscomm_fixture.h"
#include "portholder.h"
#include "qtprinting.h"
#include "system/lockfiles.h"

#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QTranslator>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

namespace {

struct LogLine {
    QString category;
    QString event;
    std::map<QString, QString> fields;
};

// "event key=value key="a text"", its quotes taken off and its escapes undone.
LogLine parsed(const QString &category, const QString &message)
{
    // The event is all before the first space: open path=/dev/x frame=9600,n,8,1 gives the event
    // open and the fields path and frame.
    LogLine line{category, message.section(u' ', 0, 0), {}};
    // The quoted form is tried first and steps over a backslash together with the character after
    // it, so an escaped quote does not end the value; a bare value runs to the next blank.
    static const QRegularExpression field(QStringLiteral(R"re((\w+)=("(?:[^"\\]|\\.)*"|\S+))re"));
    for (const QRegularExpressionMatch &match : field.globalMatch(message)) {
        QString value = match.captured(2);
        if (value.startsWith(u'"'))
            value = value.mid(1, value.size() - 2).replace(QStringLiteral("\\\""), QStringLiteral("\""));
        line.fields[match.captured(1)] = value;
    }
    return line;
}

// Every message of the kestrow categories while it lives, read through a message handler;
// with `on`, the categories are switched on as QT_LOGGING_RULES would.
class LogCapture {
public:
    explicit LogCapture(bool on)
    {
        // The list outlives each capture, so a new one starts by emptying it.
        lines().clear();
        if (on)
            QLoggingCategory::setFilterRules(QStringLiteral("kestrow.*=true"));
        // Keeps the handler it found for the destructor to put back; captures that overlap have to
        // end in the reverse order of their start.
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    static std::vector<LogLine> taken()
    {
        const QMutexLocker locker(&mutex());
        return lines();
    }

private:
    // Static, as Qt takes a plain function pointer, which is also why the list and the mutex are
    // static. Qt may call it from any thread that logs, hence the lock.
    static void handle(QtMsgType /*type*/, const QMessageLogContext &context, const QString &message)
    {
        const QString category = QString::fromUtf8(context.category ? context.category : "");
        // Other categories are dropped here rather than passed on to the previous handler.
        if (!category.startsWith(QStringLiteral("kestrow.")))
            return;
        const QMutexLocker locker(&mutex());
        lines().push_back(parsed(category, message));
    }
    static std::vector<LogLine> &lines()
    {
        static std::vector<LogLine> lines;
        return lines;
    }
    static QMutex &mutex()
    {
        static QMutex mutex;
        return mutex;
    }

    QtMessageHandler m_previous = nullptr;
};

enum class Scenario {
    OpenSendClose,
    RefusedFrame,
    LockedByAnother,
    SendWhileClosed,
    SendWhileShared,
    UnplugReplug,
    ReplugHeld
};

// GoogleTest finds this through the enum's namespace and prints the name in place of a bare value.
void PrintTo(Scenario scenario, std::ostream *out)
{
    // Without a default, the compiler can warn when a new scenario has no case.
    switch (scenario) {
    case Scenario::OpenSendClose: *out << "openSendClose"; break;
    case Scenario::RefusedFrame: *out << "refusedFrame"; break;
    case Scenario::LockedByAnother: *out << "lockedByAnother"; break;
    case Scenario::SendWhileClosed: *out << "sendWhileClosed"; break;
    case Scenario::SendWhileShared: *out << "sendWhileShared"; break;
    case Scenario::UnplugReplug: *out << "unplugReplug"; break;
    case Scenario::ReplugHeld: *out << "replugHeld"; break;
    }
}

// One event kind: the first line of that kind that the scenario logs, and the fields it must
// carry. "{path}" stands for the pty's node.
struct EventRow {
    const char *name;
    Scenario scenario = Scenario::OpenSendClose;
    const char *category = "kestrow.port";
    const char *event;
    std::map<QString, QString> fields;
};

const EventRow kEventRows[] = {
    {.name = "open", .event = "open", .fields = {{"path", "{path}"}, {"frame", "115200,n,8,1"}}},
    {.name = "restore",
     .event = "handed",
     .fields = {{"path", "{path}"}, {"bytes", "13"}, {"data", "kestrow:RSTOR"}, {"waiting", "0"}}},
    {.name = "closing", .event = "closing", .fields = {{"path", "{path}"}, {"waiting", "0"}}},
    {.name = "closed",
     .event = "closed",
     .fields = {{"path", "{path}"}, {"kernelQueue", "0"}, {"leftWithinBound", "yes"}, {"flushed", "no"}}},
    {.name = "released", .event = "released", .fields = {{"path", "{path}"}}},
    {.name = "refused",
     .scenario = Scenario::RefusedFrame,
     .event = "refused",
     .fields = {{"path", "{path}"}, {"reason", "{lastError}"}}},
    {.name = "nothingSent",
     .scenario = Scenario::SendWhileClosed,
     .event = "nothingSent",
     .fields = {{"reason", "{lastError}"}}},
    {.name = "shared",
     .scenario = Scenario::SendWhileShared,
     .event = "shared",
     .fields = {{"path", "{path}"}, {"others", "1"}}},
    {.name = "nothingSentShared",
     .scenario = Scenario::SendWhileShared,
     .event = "nothingSent",
     .fields = {{"reason", "{lastError}"}}},
    {.name = "notShared",
     .scenario = Scenario::SendWhileShared,
     .event = "notShared",
     .fields = {{"path", "{path}"}}},
    {.name = "hungUp", .scenario = Scenario::UnplugReplug, .event = "hungUp", .fields = {{"path", "{path}"}}},
    {.name = "away", .scenario = Scenario::UnplugReplug, .event = "away", .fields = {{"path", "{path}"}}},
    {.name = "back",
     .scenario = Scenario::UnplugReplug,
     .event = "back",
     .fields = {{"path", "{path}"}, {"was", "{path}"}}},
    {.name = "reopened",
     .scenario = Scenario::UnplugReplug,
     .event = "reopened",
     .fields = {{"path", "{path}"}, {"frame", "9600,n,8,2"}}},
    {.name = "backRefused",
     .scenario = Scenario::ReplugHeld,
     .event = "backRefused",
     .fields = {{"path", "{path}"}}},
    {.name = "deviceArrived",
     .scenario = Scenario::UnplugReplug,
     .category = "kestrow.devices",
     .event = "arrived",
     .fields = {{"path", "{path}"}}},
};

class Diagnosis : public MSCommOnPty {
protected:
    // Runs the scenario to its end and gives the port's last error.
    QString run(Scenario scenario)
    {
        // Only real root opens a line in another program's exclusive mode: that row is skipped.
        if (scenario == Scenario::SendWhileShared && !privatelock::isRealRoot())
            return {};
        const auto port = makePort();
        switch (scenario) {
        case Scenario::OpenSendClose:
            EXPECT_TRUE(openWith(*port, 1, QStringLiteral("115200,n,8,1")));
            EXPECT_TRUE(port->setOutput(kCommand));
            EXPECT_EQ(m_line.read(kCommand.size()), kCommand);
            EXPECT_TRUE(port->setPortOpen(false));
            EXPECT_TRUE(QTest::qWaitFor([&] { return !OwnHold::isClosing(m_line.devicePath()); },
                                        openwait::kDeadlineMs));
            break;
        case Scenario::RefusedFrame: EXPECT_FALSE(openWith(*port, 1, QStringLiteral("9600,e,7,1"))); break;
        case Scenario::LockedByAnother: {
            // A lock of a live program that has the line open, whatever process 1 is where the
            // tests run.
            const PortHolder holder(QStringList{PORT_HOLDER_PATH, "open", m_line.slaveName()});
            EXPECT_TRUE(holder.holds());
            QFile lock(QStringLiteral("/run/lock/") + lockfiles::nameFor(m_line.devicePath()));
            EXPECT_TRUE(lock.open(QIODevice::WriteOnly));
            lock.write(QByteArray::number(holder.pid()).rightJustified(10) + "\n");
            lock.close();
            EXPECT_FALSE(openWith(*port, 1, QStringLiteral("115200,n,8,1")));
            lock.remove();
            break;
        }
        case Scenario::SendWhileClosed: EXPECT_FALSE(port->setOutput(kCommand)); break;
        case Scenario::SendWhileShared: sendWhileShared(*port); break;
        case Scenario::UnplugReplug: unplugAndReplug(*port); break;
        case Scenario::ReplugHeld: unplugAndReplug(*port, Return::Held); break;
        }
        return port->lastError();
    }

    // Another program opens the open line, as root may, and closes it again.
    void sendWhileShared(MSComm &port)
    {
        ASSERT_TRUE(openWith(port, 1, QStringLiteral("115200,n,8,1")));
        auto other = std::make_unique<PortHolder>(QStringList{PORT_HOLDER_PATH, "open", m_line.slaveName()});
        ASSERT_TRUE(other->holds()) << "the suite's root opens a line in exclusive mode";
        ASSERT_TRUE(QTest::qWaitFor([&] { return port.sharing().has_value(); }, openwait::kDeadlineMs));
        EXPECT_FALSE(port.setOutput(kCommand));
        other.reset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !port.sharing().has_value(); }, openwait::kDeadlineMs));
    }

    enum class Return { Free, Held };

    // Opens, pulls the line out, and plugs a new pty in under the same name, until the port has
    // opened it or, held by another program, has been refused.
    void unplugAndReplug(MSComm &port, Return held = Return::Free)
    {
        // The reopened row expects this same frame after the replug, so the port has to carry it
        // over to the new line.
        ASSERT_TRUE(openWith(port, 1, QStringLiteral("9600,n,8,2")));
        m_line.unplug();
        ASSERT_TRUE(QTest::qWaitFor([&] { return port.absence().has_value(); }, openwait::kDeadlineMs));
        // Started once the old line is gone, so that it inherits none of its descriptors.
        std::unique_ptr<PortHolder> holder;
        if (held == Return::Held) {
            // Holds the new pty before its name appears, so that the port finds it taken from the
            // start.
            holder = std::make_unique<PortHolder>(m_replugged.slaveName());
            ASSERT_TRUE(holder->holds());
        }
        ASSERT_TRUE(QFile::link(m_replugged.slaveName(), m_line.devicePath()));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // No absence reads as an empty text: the port has reopened. A held line keeps an
                // absence whose text says that it is back; the words are matched in the source
                // language, so this scenario does not suit a run under a translation.
                const QString absence = port.absence().value_or(QString());
                return held == Return::Held ? absence.contains(QStringLiteral("is back")) : absence.isEmpty();
            },
            openwait::kDeadlineMs));
    }

    // Allocated with the fixture, while the first pty still exists, so the two have different
    // slave names.
    PtyLine m_replugged;
};

class DiagnosisEvents : public Diagnosis, public testing::WithParamInterface<EventRow> {};

TEST_P(DiagnosisEvents, eachEventIsOneLineWithItsFields)
{
    const EventRow &row = GetParam();
    // Here run() would return at once, and the line it never logged would count as a failure.
    if (row.scenario == Scenario::SendWhileShared && !privatelock::isRealRoot())
        GTEST_SKIP() << "only real root opens a line in another program's exclusive mode";
    const LogCapture capture(true);
    const QString lastError = run(row.scenario);
    const std::vector<LogLine> lines = LogCapture::taken();
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const LogLine &logged) {
        return logged.category == QLatin1String(row.category) && logged.event == QLatin1String(row.event);
    });
    ASSERT_NE(line, lines.end()) << "no " << row.category << " line \"" << row.event << "\"";
    for (const auto &[key, expected] : row.fields) {
        const QString value = QString(expected)
                                  .replace(QStringLiteral("{path}"), m_line.devicePath())
                                  .replace(QStringLiteral("{lastError}"), lastError);
        const auto field = line->fields.find(key);
        ASSERT_NE(field, line->fields.end()) << "no field " << key.toStdString();
        EXPECT_EQ(field->second, value) << key.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Events, DiagnosisEvents, testing::ValuesIn(kEventRows));

class DiagnosisOff : public Diagnosis, public testing::WithParamInterface<Scenario> {};

TEST_P(DiagnosisOff, categoriesOff_nothingIsLogged)
{
    // The environment's rules come after the program's own, and would switch them on.
    if (qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        GTEST_SKIP() << "QT_LOGGING_RULES is set";
    // Installs the handler without switching anything on, so a line in the list would be one that
    // is logged by default.
    const LogCapture capture(false);
    (void)run(GetParam());
    EXPECT_TRUE(LogCapture::taken().empty());
}

INSTANTIATE_TEST_SUITE_P(Scenarios, DiagnosisOff,
                         testing::Values(Scenario::OpenSendClose, Scenario::RefusedFrame,
                                         Scenario::SendWhileClosed, Scenario::SendWhileShared,
                                         Scenario::UnplugReplug, Scenario::ReplugHeld));

// Turns every text into one that is plainly not the source.
class Everything : public QTranslator {
public:
    QString translate(const char * /*context*/, const char * /*sourceText*/, const char * /*disambiguation*/,
                      int /*n*/) const override
    {
        return QStringLiteral("translated");
    }
    // A QTranslator that has loaded no file is empty by default, and installTranslator() reports
    // failure for an empty one.
    bool isEmpty() const override { return false; }
};

// A refusal and a word its source-language text has: one the open builds, one the hold does.
struct TranslatedRow {
    const char *name;
    Scenario scenario;
    const char *sourceWord;
};

const TranslatedRow kTranslatedRows[] = {
    {"frame", Scenario::RefusedFrame, "parity"},
    {"lock", Scenario::LockedByAnother, "in use by"},
};

class DiagnosisTranslated : public Diagnosis, public testing::WithParamInterface<TranslatedRow> {};

// The diagnosis has built a text before the translation comes, as a translation installed
// later is asked first.
TEST_P(DiagnosisTranslated, refusalUnderATranslation_isLoggedInTheSourceLanguage)
{
    {
        // The block ends this capture before the next begins, so each puts back the handler it
        // found.
        const LogCapture before(true);
        (void)run(GetParam().scenario);
    }
    Everything translation;
    QCoreApplication::installTranslator(&translation);
    const LogCapture capture(true);
    const QString lastError = run(GetParam().scenario);
    // Taken out before the checks, as a failed ASSERT leaves the function early.
    QCoreApplication::removeTranslator(&translation);
    // The user's text and the logged one part here: in the frame row the last error is
    // "translated", while the log's reason still has the word parity.
    EXPECT_EQ(lastError, QStringLiteral("translated")) << "the user reads the translation";
    const std::vector<LogLine> lines = LogCapture::taken();
    const auto refused =
        std::find_if(lines.begin(), lines.end(), [](const LogLine &line) { return line.event == "refused"; });
    ASSERT_NE(refused, lines.end());
    EXPECT_TRUE(refused->fields.at(QStringLiteral("reason")).contains(QLatin1String(GetParam().sourceWord)))
        << refused->fields.at(QStringLiteral("reason")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Refusals, DiagnosisTranslated, testing::ValuesIn(kTranslatedRows));

TEST(DiagnosisFields, aDeviceShowsWhatTheSystemKnowsOfIt)
{
    DeviceFacts facts;
    facts.path = QStringLiteral("/dev/ttyUSB0");
    // With the path alone known, the other fields are left out altogether rather than written
    // empty.
    EXPECT_EQ(diagnosis::deviceFields(facts), QStringLiteral("path=/dev/ttyUSB0"));
    facts.byId = {QStringLiteral("usb-FTDI_FT232R_A10-if00-port0")};
    facts.vendorId = QStringLiteral("0403");
    facts.productId = QStringLiteral("6001");
    facts.serialNumber = QStringLiteral("A10");
    const LogLine line = parsed(QStringLiteral("kestrow.port"), "open " + diagnosis::deviceFields(facts));
    EXPECT_EQ(line.fields.at(QStringLiteral("byId")), QStringLiteral("usb-FTDI_FT232R_A10-if00-port0"));
    EXPECT_EQ(line.fields.at(QStringLiteral("vidPid")), QStringLiteral("0403:6001"));
    EXPECT_EQ(line.fields.at(QStringLiteral("serial")), QStringLiteral("A10"));
}

TEST(DiagnosisFields, bytesAndTextsAreQuotedSoThatAFieldEndsWhereItShould)
{
    EXPECT_EQ(diagnosis::quoted(QByteArray("a\"b\\c\r\n", 7)), QStringLiteral(R"("a\"b\\c\x0d\x0a")"));
    EXPECT_EQ(diagnosis::quoted(QStringLiteral("say \"no\"")), QStringLiteral(R"("say \"no\"")"));
    EXPECT_EQ(diagnosis::quoted(QStringLiteral("a\\x0a\nb\u202e")), QStringLiteral(R"("a\\x0a\x0abU+202E")"))
        << "a device's newline is written out, and a backslash of its own doubled";
}

} // namespace
