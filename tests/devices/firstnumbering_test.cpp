#include "devices/devicescan.h"
#include "devices/portnumbering.h"
#include "devicetree.h"

#include <QFileInfo>

#include <vector>

namespace {

// One step of a run: the nodes in the device directory, then the scan, or a number reserved
// for the open port's device or released; then the device of each number. A "ttySN" node has a UART behind
// it, a "ttySN-" node none.
struct Step {
    QStringList nodes;
    std::optional<QString> reserved;
    bool changesReservation = false;
    QStringList expected;
};

struct Run {
    const char *name;
    std::vector<Step> steps;
};

// GoogleTest finds this overload by the argument's namespace and prints the run's name instead of
// its bytes.
void PrintTo(const Run &r, std::ostream *out)
{
    *out << r.name;
}

Step scan(QStringList nodes, QStringList expected)
{
    return {std::move(nodes), std::nullopt, false, std::move(expected)};
}

Step reserving(std::optional<QString> node, QStringList expected)
{
    return {{}, std::move(node), true, std::move(expected)};
}

// What the scan finds, numbered by the rules: the two together make the first order.
class FirstNumbering : public DeviceTree, public testing::WithParamInterface<Run> {
protected:
    void makeTheNodes(const QStringList &nodes)
    {
        // Files that the step no longer lists are unplugged. Both spellings are looked up, as
        // "ttyS1-" in the list is the file ttyS1.
        for (const QString &node : QDir(m_root.filePath("dev")).entryList(QDir::Files)) {
            if (!nodes.contains(node) && !nodes.contains(node + u'-')) {
                ASSERT_TRUE(QFile::remove(dev(node)));
            }
        }
        for (const QString &node : nodes) {
            const bool withoutUart = node.endsWith(u'-');
            const QString name = withoutUart ? node.chopped(1) : node;
            if (QFile::exists(dev(name)))
                continue;
            // "ttyS1-" becomes addTtyS(1, "0\n"), a node that the scan passes over.
            if (name.startsWith("ttyS"))
                addTtyS(name.sliced(4).toInt(), withoutUart ? "0\n" : "4\n");
            else
                addDevice(name);
        }
    }

    void rescan()
    {
        QList<PortNumbering::Device> present;
        // No identity is given, so the path is all the numbering has to know a device by.
        for (const QString &path : devicescan::present(roots()))
            present.append({path, std::nullopt});
        m_numbering.update(present);
    }

    // The node of numbers 1 to the highest in use, "-" for a free number.
    QStringList numbers() const
    {
        QStringList names;
        for (int number = 1; number <= kPortCount; ++number) {
            const std::optional<PortNumbering::Device> device = m_numbering.deviceFor(number);
            names.append(device ? QFileInfo(device->path).fileName() : QStringLiteral("-"));
        }
        // Free numbers at the end are cut, so a row need not spell out "-" up to kPortCount; those
        // between held numbers stay.
        while (!names.isEmpty() && names.last() == "-")
            names.removeLast();
        return names;
    }

    PortNumbering m_numbering;
};

TEST_P(FirstNumbering, putsWhatIsPluggedInFirst_thenKeepsEveryNumber)
{
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step &step = GetParam().steps[i];
        if (step.changesReservation) {
            m_numbering.reserveNumberFor(
                step.reserved ? std::optional<PortNumbering::Device>({dev(*step.reserved), std::nullopt})
                              : std::nullopt);
        } else {
            makeTheNodes(step.nodes);
            rescan();
        }
        EXPECT_EQ(numbers(), step.expected) << "after step " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FirstNumbering,
    testing::Values(
        Run{"adapterAndBoard_beforeTheBuiltInPort",
            {scan({"ttyS0", "ttyS1-", "ttyACM0", "ttyUSB0"}, {"ttyUSB0", "ttyACM0", "ttyS0"})}},
        Run{"eachKindInNumericOrder",
            {scan({"ttyS0", "ttyACM1", "ttyACM0", "ttyUSB10", "ttyUSB2"},
                  {"ttyUSB2", "ttyUSB10", "ttyACM0", "ttyACM1", "ttyS0"})}},
        Run{"onlyBuiltInPorts_ttyS0First", {scan({"ttyS0", "ttyS1", "ttyS2-"}, {"ttyS0", "ttyS1"})}},
        Run{"adapterPluggedInLater_takesTheLowestFreeNumber",
            {scan({"ttyS0"}, {"ttyS0"}), scan({"ttyS0", "ttyUSB0"}, {"ttyS0", "ttyUSB0"})}},
        Run{"unplugFreesTheNumber_forTheNextToCome",
            {scan({"ttyS0", "ttyUSB0", "ttyUSB1"}, {"ttyUSB0", "ttyUSB1", "ttyS0"}),
             scan({"ttyS0", "ttyUSB1"}, {"-", "ttyUSB1", "ttyS0"}),
             scan({"ttyS0", "ttyUSB1", "ttyACM0"}, {"ttyACM0", "ttyUSB1", "ttyS0"})}},
        Run{"reservedNumberIsKeptWhileAway_andNoOtherTakesIt",
            {scan({"ttyS0", "ttyUSB0"}, {"ttyUSB0", "ttyS0"}), reserving("ttyUSB0", {"ttyUSB0", "ttyS0"}),
             scan({"ttyS0"}, {"ttyUSB0", "ttyS0"}),
             scan({"ttyS0", "ttyACM0"}, {"ttyUSB0", "ttyS0", "ttyACM0"}),
             scan({"ttyS0", "ttyACM0", "ttyUSB0"}, {"ttyUSB0", "ttyS0", "ttyACM0"})}},
        Run{"reservedNumberReleasedWhileAway_isFree",
            {scan({"ttyS0", "ttyUSB0"}, {"ttyUSB0", "ttyS0"}), reserving("ttyUSB0", {"ttyUSB0", "ttyS0"}),
             scan({"ttyS0"}, {"ttyUSB0", "ttyS0"}), reserving(std::nullopt, {"-", "ttyS0"}),
             scan({"ttyS0"}, {"-", "ttyS0"}), scan({"ttyS0", "ttyUSB1"}, {"ttyUSB1", "ttyS0"})}}),
    [](const testing::TestParamInfo<Run> &info) { return info.param.name; });

} // namespace
