#pragma once

#include <QList>
#include <QString>

#include <map>
#include <optional>

// The numbers the list offers, Com1 to Com20; a device may have a higher one.
inline constexpr int kPortCount = 20;

// Keeps the number of each serial device for the life of the tool; unplugging one adapter never
// moves another.
//  1. The first scan numbers the devices present in the order given (ttyUSB, ttyACM, then ttyS
//     with a UART).
//  2. After that a device keeps its number while it is present, and a new device takes the
//     lowest free number.
//  3. A device that leaves frees its number, unless the number is reserved for the open port's
//     device, which keeps it while away and so comes back under the number the user chose.
class PortNumbering {
public:
    // Known by its identity where the system gives one (a USB adapter's serial number or USB
    // port), else by its path: another adapter that appears under the reserved device's old
    // path is a new device and takes a number of its own.
    struct Device {
        QString path;
        std::optional<QString> identity;
        friend bool operator==(const Device &, const Device &) = default;
    };

    // Updates the numbers from the devices present now.
    void update(const QList<Device> &present);

    std::optional<Device> deviceFor(int number) const;
    const std::map<int, Device> &numbers() const { return m_devices; }

    // Reserves the number of the open port's device, given under its present path; std::nullopt
    // releases it when the port closes. A path the device returns under takes the number over.
    void reserveNumberFor(const std::optional<Device> &device);

private:
    std::optional<int> numberOf(const Device &device) const;

    std::map<int, Device> m_devices;
    std::optional<Device> m_reserved;
    // Whether the reserved device was present at the last scan.
    bool m_reservedIsPresent = false;
    bool m_scanned = false;
};
