#pragma once

#include <QList>
#include <QString>

#include <map>
#include <optional>

// The numbers the list offers, Com1 to Com20; a device may hold a higher one.
inline constexpr int kPortCount = 20;

// The numbers of the serial devices for the life of the tool. The first scan numbers the
// devices present in the order given (ttyUSB, then ttyACM, then ttyS with a UART). From then
// on a device keeps its number while it is present, a device that appears takes the lowest
// number no present device holds, and a device that leaves frees its number, except the held
// one: the device of an open port keeps its number while it is away, so that it comes back
// under the number the user chose. Unplugging one adapter never moves another.
//
// A device is known by its identity where the system gives one (a USB adapter's serial number
// or plug), else by its name: another adapter that comes under the held one's old name is a
// newcomer, and takes a number of its own.
class PortNumbering {
public:
    struct Device {
        QString path;
        std::optional<QString> identity;
        friend bool operator==(const Device &, const Device &) = default;
    };

    // Takes the devices present now.
    void update(const QList<Device> &present);

    std::optional<Device> deviceFor(int number) const;
    const std::map<int, Device> &numbers() const { return m_devices; }

    // The device of the open port, under its present path, or nothing once the port closes. It
    // keeps its number, and a path it returns under takes that number over.
    void reserveNumberFor(const std::optional<Device> &device);

private:
    std::optional<int> numberOf(const Device &device) const;

    std::map<int, Device> m_devices;
    std::optional<Device> m_reserved;
    // Whether the held device was there at the last scan.
    bool m_reservedIsPresent = false;
    bool m_scanned = false;
};
