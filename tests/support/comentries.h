#pragma once

#include <QStringList>

// The selector's entries, written out: numeric order, no leading zeros.
inline const QStringList kComEntries{"Com1",  "Com2",  "Com3",  "Com4",  "Com5",  "Com6",  "Com7",
                                     "Com8",  "Com9",  "Com10", "Com11", "Com12", "Com13", "Com14",
                                     "Com15", "Com16", "Com17", "Com18", "Com19", "Com20"};
