#pragma once

#include "devices/devicedescriptions.h"
#include "devices/portmap.h"
#include "devices/systemroots.h"
#include "handlers/portproperties.h"
#include "settings/linesettings.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <vector>

class LineOpening;
class OtherOpens;
class OutputLine;

// The tool's serial port object: chooses a device by number, opens it for writing with exactly
// the line parameters of its settings text, and writes text to it. Each setter that cannot do
// its job returns false and keeps the reason in lastError(). It reads nothing from the line.
//
// An open looks for other programs on the line before it sets anything, and that look takes
// time: meanwhile the port is Opening, and device events wait. Once the user has opened the
// port it stays open until the user closes it. A line that hangs up is closed at once; the same
// device, once it is back, is opened again with the same settings and checks, and the output
// meanwhile is refused. While another program has the line open too, as a root program can
// despite the tool's hold, nothing is sent; a return that another program refused is tried
// again when a program closes the device, or once after kReturnBound.
class MSComm final : public QObject, public PortProperties {
    Q_OBJECT

public:
    // Opening: the user's open is under way. Open: the line is there. Away: its device is gone.
    // Reopening: the device is back and is being opened again. BackRefused: that was refused;
    // the next change of the device tries again.
    enum class State { Closed, Opening, Open, Away, Reopening, BackRefused };

    // A program that refused a return may let go of the device without a close the tool sees,
    // as one whose lock file outlives its descriptor: the return is tried once more after this.
    static constexpr std::chrono::seconds kReturnBound{30};

    explicit MSComm(SystemRoots roots = {}, QObject *parent = nullptr);
    ~MSComm() override;

    MSComm(const MSComm &) = delete;
    MSComm &operator=(const MSComm &) = delete;

    std::optional<bool> portOpen() const override;
    bool setPortOpen(bool open) override;
    bool setCommPort(qint16 portNumber) override;
    bool setSettings(const QString &settings) override;
    bool setInputMode(InputMode mode) override;
    bool setRThreshold(qint16 threshold) override;
    bool setOutput(const QString &text) override;
    QString lastError() const override;
    void whenOpenEnds(std::function<void()> then) override;

    State state() const { return m_state; }
    // The bound of a return another program refused, kReturnBound unless set.
    void setReturnBound(std::chrono::milliseconds bound) { m_returnBound.setInterval(bound); }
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
    // too. Nothing while no other program has it, and while the line is not there.
    std::optional<QString> sharing() const;

signals:
    // The line of the open port went away or came back.
    void absenceChanged();
    // Another program opened the open port's line, or the last one closed it.
    void sharingChanged();
    // A number of the list now stands for another device, or for none.
    void portEntriesChanged();

private:
    // The user's open: the device and settings it opened, kept until the user closes.
    struct Opened {
        PortNumbering::Device device;
        LineSettings settings;
    };
    // Whether a refused reopen shows as the port's absence, or the port goes on waiting.
    enum class Refusal { Show, Wait };
    // What began a reopen: the device's return, another program's close, or the bound.
    enum class ReturnRetry { AtReturn, AtClose, AtBound };

    bool open();
    void close();
    void startOpening(const QString &devicePath, State whileUnderWay, OtherOpens &otherOpens);
    void onOpeningEnded();
    void endOpening(std::unique_ptr<OutputLine> line, const QString &devicePath, const QString &refusal);
    void runWhatWaitedForTheOpening();
    // The one place the state changes; the line is there exactly when the port is Open.
    void enter(State state, std::unique_ptr<OutputLine> line = nullptr);

    void onHungUp();
    void onDeviceArrived(const QString &devicePath);
    void reopen(const QString &devicePath, Refusal refusal, ReturnRetry retry = ReturnRetry::AtReturn);
    void reopenOnceThisProcessLetsGo(const QString &devicePath);
    void reopenOnceAnotherProgramLetsGo(const QString &devicePath);
    void retryReturn(ReturnRetry retry);
    void reopenIfStillBack(const QString &devicePath, ReturnRetry retry);
    OtherOpens &watchOfOtherOpens();
    void onSharingChanged();
    bool isOpenedDevice(const QString &devicePath) const;
    bool fail(const QString &reason);
    // The same, told to the diagnosis too, the reason built again in the source language.
    bool refuseOpen(const std::function<QString()> &reason);
    bool failToSend(const std::function<QString()> &reason);

    PortMap m_ports;
    qint16 m_commPort = 1;
    QString m_commPortRefusal;
    SettingsParse m_settings = parseSettings(linesettings::kDefaultText);
    // Kept as set, though the tool installs no receive handler and so never acts on them.
    InputMode m_inputMode = InputMode::Text;
    qint16 m_rThreshold = 0;
    QString m_lastError;
    State m_state = State::Closed;
    Opened m_opened;
    std::unique_ptr<OutputLine> m_line;
    // The open under way, with the device events it holds back, and what waits for its end.
    std::unique_ptr<LineOpening> m_opening;
    std::unique_ptr<PortMap::Deferral> m_openingDeferral;
    std::vector<std::function<void()>> m_afterOpening;
    Refusal m_reopenRefusal = Refusal::Show;
    QString m_backRefusal;
    // The other programs' opens of the node being opened, or of the open line; kept from open
    // to open.
    std::unique_ptr<OtherOpens> m_otherOpens;
    // A return that another program refused: its device, and the bound's timer, which runs once
    // per refusal but not again for a refusal of its own retry.
    std::optional<QString> m_returnWaitsForOther;
    QTimer m_returnBound;
    ReturnRetry m_reopenRetry = ReturnRetry::AtReturn;
};
