#pragma once

#include <QString>

// Where the tool finds the serial devices and what the system knows of them: the device
// directory and sysfs. A test gives directories of its own.
struct SystemRoots {
    QString deviceDir = QStringLiteral("/dev");
    QString sysfsRoot = QStringLiteral("/sys");

    friend bool operator==(const SystemRoots &, const SystemRoots &) = default;
};
