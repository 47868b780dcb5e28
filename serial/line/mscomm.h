#pragma once

#include "devices/devicedescriptions.h"
#include "devices/portmap.h"
#include "devices/systemroots.h"
#include "handlers/portproperties.h"
#include "line/devicereturn.h"
#include "settings/linesettings.h"

#include <QObject>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class LineOpening;
class LineRecheck;
class OtherOpens;
class OutputLine;

// The tool's serial port object: it chooses a device by number, opens it for writing with
// exactly the line parameters of its settings text, and writes bytes to it, reading nothing.
// - A setter that cannot do its job returns false and keeps the reason in lastError().
// - An open searches for other holders of the line before it sets anything. That takes time:
//   meanwhile the port is Opening, and device events wait.
// - The port stays open until the user closes it. A line that hangs up is closed at once; once
//   the same device is back, it is opened again with the same settings and checks, and a
//   DeviceReturn keeps what that needs. While the device is away the output is refused; what
//   waits for an open's end waits for the reopen too.
// - While another program has the line open too, as a root program can despite the tool's
//   exclusive mode, or may have it, or has left it at another frame, nothing is sent; a
//   LineRecheck decides that at each write.
class MSComm final : public QObject, public PortProperties {
    Q_OBJECT

public:
    // Opening: the user's open is under way. Open: the line is there. Away: its device is gone.
    // Reopening: the device is back and is being opened again. BackRefused: that reopen was
    // refused, and the port shows why; the next change of the device tries again.
    enum class State { Closed, Opening, Open, Away, Reopening, BackRefused };

    // A program that refused a reopen may leave the device without a close the tool sees, as
    // one whose lock file outlives its descriptor: the reopen is tried once more after this.
    static constexpr std::chrono::seconds kReturnBound{30};

    explicit MSComm(SystemRoots roots = {}, QObject *parent = nullptr);
    // With the device facts from `facts` in place of udev's, as a test gives them.
    MSComm(SystemRoots roots, std::unique_ptr<DeviceFactsSource> facts, QObject *parent = nullptr);
    ~MSComm() override;

    MSComm(const MSComm &) = delete;
    MSComm &operator=(const MSComm &) = delete;

    std::optional<bool> portOpen() const override;
    bool setPortOpen(bool open) override;
    bool setCommPort(qint16 portNumber) override;
    bool setSettings(const QString &settings) override;
    bool setInputMode(InputMode mode) override;
    bool setRThreshold(qint16 threshold) override;
    bool setOutput(const QByteArray &bytes) override;
    QString lastError() const override;
    void whenOpenEnds(std::function<void()> then) override;

    State state() const { return m_state; }
    // How long a reopen that another program refused waits at most; kReturnBound unless set.
    void setReturnBound(std::chrono::milliseconds bound) { m_returnBound = bound; }
    // For a click of the window: device events wait until the returned object goes, so that
    // none reaches the window halfway through the click, nor inside its message box.
    std::unique_ptr<PortMap::Deferral> deferDeviceEvents();
    // What each entry of the list stands for, as the list shows it.
    QList<devicedescriptions::Entry> portEntries();
    // The output that waits here for the line to take it.
    qint64 bytesToWrite() const;
    // What the open line is set to, as the port reports it.
    LineSettings appliedSettings() const;
    // Why an open port has no line now, as the user reads it: its device is gone, or is back
    // and not open yet. Nothing while the line is there, and while the port is closed.
    std::optional<QString> absence() const;
    // Why the open line takes no output now, as the user reads it: another program has it open
    // too, may have it, or left it at another frame. Nothing while the line may take output, and
    // while the line is not there.
    std::optional<QString> sharing() const;

signals:
    // The line of the open port went away or came back.
    void absenceChanged();
    // What sharing() says may have changed: another program opened or closed the open port's
    // line, or a search for other holders began or ended.
    void sharingChanged();
    // A number of the list now stands for another device, or for none.
    void portEntriesChanged();

private:
    // The user's open: the device and settings it opened, kept until the user closes.
    struct Opened {
        PortNumbering::Device device;
        LineSettings settings;
    };
    bool open();
    void close();
    void startOpening(const QString &devicePath, State whileUnderWay, OtherOpens &otherOpens);
    void onOpeningEnded();
    void endOpening(std::unique_ptr<OutputLine> line, const QString &devicePath, const QString &reason);
    void runWhatWaitedForTheOpening();
    // The one place the state changes; the line is there exactly when the port is Open.
    void enter(State state, std::unique_ptr<OutputLine> line = nullptr);

    // Away or BackRefused: no reopen is under way.
    bool waitsForDevice() const;
    void onHungUp();
    void onDeviceArrived(const QString &devicePath);
    void reopen(const QString &devicePath, DeviceReturn::WhenRefused whenRefused,
                DeviceReturn::Trigger trigger = DeviceReturn::Trigger::DeviceBack);
    void onRetryDue(const QString &devicePath, DeviceReturn::Trigger trigger);
    OtherOpens &watchOfOtherOpens();
    void onSharingChanged();
    bool fail(const QString &reason);
    // The same, and the reason also goes to the diagnosis, built again in the source language.
    bool refuseOpen(const std::function<QString()> &reason);
    bool failToSend(const std::function<QString()> &reason);

    PortMap m_ports;
    qint16 m_commPort = 1;
    // Why the number set is refused; empty for a number that may open.
    QString m_commPortReason;
    SettingsParse m_settings = parseSettings(linesettings::kDefaultText);
    // Kept as set, though the tool installs no receive handler and so never acts on them.
    InputMode m_inputMode = InputMode::Text;
    qint16 m_rThreshold = 0;
    QString m_lastError;
    State m_state = State::Closed;
    Opened m_opened;
    std::unique_ptr<OutputLine> m_line;
    // Present exactly while the line is.
    std::unique_ptr<LineRecheck> m_recheck;
    // The open or reopen under way, with the device events it holds back, and what waits for
    // its end.
    std::unique_ptr<LineOpening> m_opening;
    std::unique_ptr<PortMap::Deferral> m_openingDeferral;
    std::vector<std::function<void()>> m_afterOpening;
    // The other programs' opens of the node being opened, or of the open line; kept from open
    // to open.
    std::unique_ptr<OtherOpens> m_otherOpens;
    std::chrono::milliseconds m_returnBound = kReturnBound;
    // Present exactly while the device is away: Away, Reopening and BackRefused.
    std::unique_ptr<DeviceReturn> m_return;
};
