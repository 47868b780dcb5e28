#include "fakes.h"
#include "handlers/restorecommand.h"

#include <gtest/gtest.h>

namespace {

TEST(SendRestoreCommand, writesTheCommandOnceAClick)
{
    FakePort port;
    port.open = true;
    sendRestoreCommand(port);
    sendRestoreCommand(port);
    EXPECT_EQ(port.output, QList<QByteArray>({"kestrow:RSTOR", "kestrow:RSTOR"}));
}

} // namespace
