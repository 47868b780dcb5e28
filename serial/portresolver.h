#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Maps a port number to a serial device: COM n is the n-th device present, counted as
// ttyS* with a UART behind them, then ttyUSB*, then ttyACM*, each in numeric order.
// It reads the directories afresh at every call and never opens a device.
class PortResolver {
public:
    PortResolver(QString deviceDir, QString sysfsRoot);

    // The directories of the running system.
    static PortResolver system();

    QStringList devices() const;
    std::optional<QString> devicePath(int portNumber) const;
    // The same mapping over a list read once, for a caller that maps many numbers.
    static std::optional<QString> devicePathIn(const QStringList &present, int portNumber);

    QString deviceDir() const { return m_deviceDir; }
    QString sysfsRoot() const { return m_sysfsRoot; }

private:
    bool hasUart(const QString &ttySName) const;

    QString m_deviceDir;
    QString m_sysfsRoot;
};
