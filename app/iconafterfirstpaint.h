#pragma once

class QWidget;

// Gives the window the tool's icon once its first frame is painted: the icon's decode then never
// stands between the start and what the user sees.
void setIconAfterFirstPaint(QWidget &window);
