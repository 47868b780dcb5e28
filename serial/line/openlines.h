#pragma once

#include <QString>

#include <functional>
#include <memory>

class OutputLine;

// The one registry of this process's lines: every line that is open, and the lines that still
// send after their port closed, which it owns until they are closed.
// - A line is added when it is made and removed when it is destroyed.
// - A line whose port closed is handed over with finishInBackground(); it holds its device until
//   its last byte is out or its bound has passed.
// - At exit, finishEveryLine() finishes every line, before the holds are released (ownholds.h).
namespace openlines {

void add(OutputLine &line);
void remove(OutputLine &line);

// Lets the line send what is queued and close in the background.
void finishInBackground(std::unique_ptr<OutputLine> line);
// Whether a line of this process still sends to the device after its port closed.
bool isSending(const QString &devicePath);
// Runs `then` once no line sends any more: at once, or from the event loop when the last one
// closes.
void whenNoneSends(std::function<void()> then);
// For the end of the program: sends what every line still holds, within its bound, and closes
// it, waiting here. The end is also reached through exit() alone, as when the display
// connection breaks: the exit handler then calls this.
void finishEveryLine();

} // namespace openlines
