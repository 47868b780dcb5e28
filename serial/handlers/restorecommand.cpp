#include "handlers/restorecommand.h"

#include "handlers/steps.h"

#include <QByteArray>

void sendRestoreCommand(PortProperties &port)
{
    steps::ignoreFailure(port.setOutput(
        QByteArray(restore::kCommand.data(), static_cast<qsizetype>(restore::kCommand.size()))));
}
