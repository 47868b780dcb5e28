/*
 * Hands the port one fixed Latin-1 command and returns no outcome.
 */
#include "restorecommand.h"

#include "ignorefailure.h"

void sendRestoreCommand(PortProperties &port)
{
    steps::ignoreFailure(port.setOutput(QString::fromLatin1(restore::kCommand)));
}
