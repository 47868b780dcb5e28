#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <optional>

// The numbers the list offers, Com1 to Com20; a device may hold a higher one.
inline constexpr int kPortCount = 20;

// The numbers of the serial devices for the life of the tool. The first scan numbers the
// devices present in the order given (ttyS with a UART, then ttyUSB, then ttyACM). From then
// on a device keeps its number while it is present, a device that appears takes the lowest
// number no present device holds, and a device that leaves frees its number, except the held
// one: the device of an open port keeps its number while it is away, so that it comes back
// under the number the user chose. Unplugging one adapter never moves another.
class PortNumbering {
public:
    // Takes the devices present now.
    void update(const QStringList &present);

    std::optional<QString> deviceFor(int number) const;
    const std::map<int, QString> &numbers() const { return m_devices; }
    std::optional<int> numberOf(const QString &device) const;

    // The device of the open port, under its present path, or nothing once the port closes. It
    // keeps its number, and a path it returns under takes that number over.
    void hold(const std::optional<QString> &device);

private:
    std::map<int, QString> m_devices;
    std::optional<QString> m_held;
    bool m_scanned = false;
};
