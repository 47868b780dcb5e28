#include "line/lineopening.h"

// In a file of its own, so that a test can link its own search in its place: the test holds the
// search while another program opens the line.
otherholders::Look lineopening::searchForOtherHolders(const QString &devicePath,
                                                      const std::optional<QString> &ownLock)
{
    return otherholders::otherHolder(devicePath, ownLock);
}
