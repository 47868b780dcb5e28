#pragma once

#include <QString>
#include <QStringList>

// Lists the serial devices present in the order they are first numbered: ttyS* with a UART
// behind them, then ttyUSB*, then ttyACM*, each in numeric order. It reads the directories
// afresh at every call and never opens a device.
class PortResolver {
public:
    PortResolver(QString deviceDir, QString sysfsRoot);

    // The directories of the running system.
    static PortResolver system();

    QStringList devices() const;

    QString deviceDir() const { return m_deviceDir; }
    QString sysfsRoot() const { return m_sysfsRoot; }

private:
    bool hasUart(const QString &ttySName) const;

    QString m_deviceDir;
    QString m_sysfsRoot;
};
