#pragma once

#include "devices/portlisting.h"
#include "devices/portmap.h"
#include "devices/systemroots.h"
#include "handlers/portproperties.h"
#include "settings/linesettings.h"

#include <QObject>

#include <memory>

class OutputLine;

// The tool's serial port object: chooses a device by number, opens it for writing with exactly
// the line parameters of its settings text, and writes text to it. Each setter that cannot do
// its job returns false and keeps the reason in lastError(). It reads nothing from the line.
//
// Once the user has opened the port it stays open until the user closes it. A line that hangs
// up is closed at once; the same device, once it is back, is opened again with the same
// settings and checks, and the output meanwhile is refused.
class MSComm final : public QObject, public PortProperties {
    Q_OBJECT

public:
    // Open: the line is there. Away: its device is gone. BackRefused: the device is back, and
    // opening it again was refused; the next change of the device tries again.
    enum class State { Closed, Open, Away, BackRefused };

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

    State state() const { return m_state; }
    // The devices behind the numbers, as the list shows them.
    const PortListing &listing() const { return m_listing; }
    // The output that waits here for the line to take it.
    qint64 bytesToWrite() const;
    // What the open line is set to, as the port reports it.
    LineSettings appliedSettings() const;
    // Why an open port has no line now, as the user reads it: its device is gone, or is back
    // and not open yet. Nothing while the line is there, and while the port is closed.
    std::optional<QString> absence() const;

signals:
    // The line of the open port went away or came back.
    void absenceChanged();

private:
    // The user's open: the device and settings it opened, kept until the user closes.
    struct Opened {
        QString devicePath;
        LineSettings settings;
        std::optional<QString> identity;
    };

    bool open();
    void close();
    // The one place the state changes; the line is there exactly when the port is Open.
    void enter(State state, std::unique_ptr<OutputLine> line = nullptr);
    // Whether a refused reopen shows as the port's absence, or the port goes on waiting.
    enum class Refusal { Show, Wait };

    void onHungUp();
    void onDeviceArrived(const QString &devicePath);
    bool reopen(const QString &devicePath, Refusal refusal);
    bool isOpenedDevice(const QString &devicePath) const;
    bool fail(const QString &reason);
    QString noDeviceBehind(qint16 portNumber);

    PortMap m_ports;
    PortListing m_listing{m_ports};
    qint16 m_commPort = 1;
    SettingsParse m_settings = parseSettings(linesettings::kDefaultText);
    // Kept as set, though the tool installs no receive handler and so never acts on them.
    InputMode m_inputMode = InputMode::Text;
    qint16 m_rThreshold = 0;
    QString m_lastError;
    State m_state = State::Closed;
    Opened m_opened;
    std::unique_ptr<OutputLine> m_line;
    // The line that hung up last, kept until the next hang-up: it is closed already, and its
    // own signal is still on the stack when it hangs up.
    std::unique_ptr<OutputLine> m_hungUpLine;
    QString m_reopenRefusal;
};
