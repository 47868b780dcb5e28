#pragma once

#include <QString>

#include <functional>
#include <memory>

class OutputLine;

// The lines of this process that still send after their port closed. A line that drains holds
// its device until its last byte is out, and the program's end waits for it, within its bound.
namespace linedrains {

// Lets the line send what is queued and close in the background.
void finishInBackground(std::unique_ptr<OutputLine> line);
// Whether a line of this process still sends to the device.
bool isSending(const QString &devicePath);
// Runs `then` once no line sends any more: at once, or from the event loop when the last closes.
void whenNoneSends(std::function<void()> then);

} // namespace linedrains
