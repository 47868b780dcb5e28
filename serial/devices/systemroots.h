#pragma once

#include <QString>

// Where the tool finds the serial devices and what the system knows of them: the device
// directory and sysfs. A test gives directories of its own.
struct SystemRoots {
    QString deviceDir = QStringLiteral("/dev");
    QString sysfsRoot = QStringLiteral("/sys");

    // The system's own tree, the one udev manages and knows; a test's tree it knows nothing of.
    bool isTheSystemsOwn() const { return *this == SystemRoots{}; }

    friend bool operator==(const SystemRoots &, const SystemRoots &) = default;
};
