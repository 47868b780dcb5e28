#pragma once

#include <QString>

#include <memory>

class OutputLine;

// The lines of this process that still send after their port closed, and every line still
// open when the program ends. A line that drains holds its device until its last byte is out,
// so the program's end waits for it, within its bound. That end is also reached through exit()
// alone, as when the display connection breaks: every line is then closed as on a signal.
namespace linedrains {

// Lets the line send what is queued and close in the background.
void finishInBackground(std::unique_ptr<OutputLine> line);
// Whether a line of this process still sends to the device.
bool isSending(const QString &devicePath);
// Sends what every line holds, within its bound, and closes it; for the end of the program.
void finishAll();

// Every line, open or draining, so that the program's end finds them all.
void track(OutputLine *line);
void untrack(OutputLine *line);

} // namespace linedrains
