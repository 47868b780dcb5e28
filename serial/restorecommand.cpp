#include "restorecommand.h"

void sendRestoreCommand(PortProperties &port)
{
    (void)port.setOutput(QString::fromLatin1(restore::kCommand));
}
