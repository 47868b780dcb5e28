#include "devices/devicewatcher.h"

#include <gtest/gtest.h>

namespace {

struct UdevEvent {
    const char *name;
    const char *action;
    DeviceWatcher::UdevAction means = DeviceWatcher::UdevAction::Neither;
};

void PrintTo(const UdevEvent &row, std::ostream *out)
{
    *out << row.name;
}

class UdevActions : public testing::TestWithParam<UdevEvent> {};

// udev's monitor is read only on the system's own /dev, which no test may open: its actions are
// judged here. A "change" comes once udev has set the node's group and mode again, so that a
// reopen refused before may succeed now.
TEST_P(UdevActions, areArrivalsDeparturesOrNeither)
{
    EXPECT_EQ(DeviceWatcher::udevAction(GetParam().action), GetParam().means);
}

INSTANTIATE_TEST_SUITE_P(Actions, UdevActions,
                         testing::Values(UdevEvent{"add", "add", DeviceWatcher::UdevAction::Arrived},
                                         UdevEvent{"change", "change", DeviceWatcher::UdevAction::Arrived},
                                         UdevEvent{"remove", "remove", DeviceWatcher::UdevAction::Left},
                                         UdevEvent{"bind", "bind"}, UdevEvent{"unbind", "unbind"},
                                         UdevEvent{"move", "move"}, UdevEvent{"none", nullptr}),
                         [](const testing::TestParamInfo<UdevEvent> &info) { return info.param.name; });

} // namespace
