#pragma once

#include "devices/devicefactssource.h"
#include "devices/systemroots.h"

struct udev;

// The facts of a device as udev's database holds them, and whether a ttyS is a built-in
// port, which the port list counts only when sysfs shows a UART behind it. Where udev keeps no
// database, as in a container, only the path and that are known; and so for a device directory
// of a test's own, whose names would otherwise pick up the facts of the machine's own devices.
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
