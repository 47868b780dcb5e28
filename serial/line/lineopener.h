#pragma once

#include "line/outputline.h"
#include "settings/linesettings.h"

#include <QString>

#include <memory>

// Either the line, open for writing with exactly the frame asked for, or why it did not open.
struct LineOpening {
    std::unique_ptr<OutputLine> line;
    QString refusal;
};

// Opens a device once no other program holds it and no line of this process still sends to
// it, and keeps it only when the driver set the frame as typed. The look for other holders
// runs beside the window's thread, which keeps painting meanwhile.
LineOpening openLine(const QString &devicePath, const LineSettings &settings);
