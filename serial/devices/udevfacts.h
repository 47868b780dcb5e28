#pragma once

#include "devices/devicefactssource.h"
#include "devices/systemroots.h"

struct udev;

// Reads a device's facts from udev's database, and marks every ttyS as a built-in port (the scan
// lists a ttyS only when sysfs shows a UART behind it). Where udev keeps no database, as in a
// container, and for a test's device directory, whose names would otherwise pick up the facts
// of this machine's devices, only the path and that mark are known.
class UdevFacts final : public DeviceFactsSource {
public:
    explicit UdevFacts(const SystemRoots &roots);
    ~UdevFacts() override;
    UdevFacts(const UdevFacts &) = delete;
    UdevFacts &operator=(const UdevFacts &) = delete;

    DeviceFacts factsOf(const QString &devicePath) const override;

private:
    QString m_sysfsRoot;
    udev *m_udev;
};
