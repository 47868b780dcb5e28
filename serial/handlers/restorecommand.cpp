/*
 * Hands the command to Output as Latin-1 text, whatever the result.
 */
#include "handlers/restorecommand.h"

#include "handlers/steps.h"

void sendRestoreCommand(PortProperties &port)
{
    steps::ignoreFailure(port.setOutput(QString::fromLatin1(restore::kCommand)));
}
