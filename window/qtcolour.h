/*
 * Turns a BgrColour into an opaque QColor, channel by channel.
 */
#pragma once

#include "handlers/bgrcolour.h"

#include <QColor>

inline QColor toQColor(BgrColour colour)
{
    return {colour.red(), colour.green(), colour.blue()};
}
