#pragma once

#include "linesettings.h"
#include "portproperties.h"
#include "portresolver.h"

#include <QObject>
#include <QSerialPort>

#include <chrono>

// The tool's serial port object: chooses a device by number, opens it for writing with exactly
// the line parameters of its settings text, and writes text to it. Each setter that cannot do
// its job returns false and keeps the reason in lastError(). It reads nothing from the line.
class MSComm final : public QObject, public PortProperties {
    Q_OBJECT

public:
    explicit MSComm(PortResolver resolver = PortResolver::system(), QObject *parent = nullptr);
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

    const PortResolver &resolver() const { return m_resolver; }
    // What the open line is set to, as the port reports it.
    LineSettings appliedSettings() const;

private:
    static constexpr std::chrono::milliseconds kWriteTimeout{1000};
    static constexpr std::chrono::milliseconds kDrainMargin{250};

    bool open();
    bool fail(const QString &reason);
    QString openFailure(const QString &devicePath) const;
    QString noDeviceBehind(qint16 portNumber) const;
    bool handPendingToKernel();
    void waitUntilSent();
    void drainAndClose();
    void onPortError(QSerialPort::SerialPortError error);

    PortResolver m_resolver;
    QSerialPort m_port;
    qint16 m_commPort = 1;
    SettingsParse m_settings = parseSettings(linesettings::kDefaultText);
    // Kept as set, though the tool installs no receive handler and so never acts on them.
    InputMode m_inputMode = InputMode::Text;
    qint16 m_rThreshold = 0;
    QString m_lastError;
    bool m_droppingOutput = false;
};
