#pragma once

#include <QString>

// The device directory and the sysfs root that the tool reads; a test gives directories of its own.
struct SystemRoots {
    QString deviceDir = QStringLiteral("/dev");
    QString sysfsRoot = QStringLiteral("/sys");

    // Whether these are the system's own directories, which udev manages; udev knows nothing of a test's.
    bool isTheSystemsOwn() const { return *this == SystemRoots{}; }

    friend bool operator==(const SystemRoots &, const SystemRoots &) = default;
};
