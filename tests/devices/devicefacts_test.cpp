/*
 * Checks the text shown for a serial device, from udev's properties to the summary line and the
 * tooltip. Each row of the table goes through devicefacts::fromUdev to make a DeviceFacts, gets
 * its built-in flag by hand, and is compared with what devicedescriptions makes of it. Plain tests
 * cover two pieces apart from that path: the decoding of udev's escapes, and the list of entries,
 * which has a place for a missing device too.
 */
#include "devices/devicedescriptions.h"
#include "devices/devicefacts.h"
#include "qtprinting.h"

#include <gtest/gtest.h>

namespace {

// The name becomes part of the test's name, so it must be unique and hold just letters, digits and
// underscores.
struct FactsCase {
    const char *name;
    const char *path;
    QHash<QString, QString> properties;
    bool builtIn;
    const char *summary;
    const char *details;
};

class Facts : public testing::TestWithParam<FactsCase> {};

TEST_P(Facts, giveTheShownTextAndTheTooltip)
{
    DeviceFacts facts = devicefacts::fromUdev(GetParam().path, GetParam().properties);
    // The flag is set after fromUdev, so the row's value counts whatever fromUdev put there.
    facts.builtIn = GetParam().builtIn;
    EXPECT_EQ(devicedescriptions::summary(facts), GetParam().summary);
    EXPECT_EQ(devicedescriptions::details(facts), GetParam().details);
}

// Both spellings of the strings are here, and the expected product has spaces, which the escaped
// ID_MODEL_ENC gives and the underscored ID_MODEL does not. The device's own "FTDI" wins over the
// database's longer name. DEVLINKS has by-path first, while the tooltip expects by-id first.
const QHash<QString, QString> kFtdi{
    {"ID_VENDOR", "FTDI"},
    {"ID_VENDOR_ENC", "FTDI"},
    {"ID_MODEL", "FT232R_USB_UART"},
    {"ID_MODEL_ENC", "FT232R\\x20USB\\x20UART"},
    {"ID_SERIAL_SHORT", "A9X1"},
    {"ID_VENDOR_ID", "0403"},
    {"ID_MODEL_ID", "6001"},
    {"ID_USB_DRIVER", "ftdi_sio"},
    {"ID_VENDOR_FROM_DATABASE", "Future Technology Devices International, Ltd"},
    {"DEVLINKS", "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0 "
                 "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A9X1-if00-port0"}};

// The vendor string merely repeats the vendor ID 1a86, so the database's maker is expected in its
// place, while the product keeps the device's own USB2.0-Serial and not the database's name.
const QHash<QString, QString> kNoManufacturer{{"ID_VENDOR_ENC", "1a86"},
                                              {"ID_MODEL_ENC", "USB2.0-Serial"},
                                              {"ID_VENDOR_ID", "1a86"},
                                              {"ID_MODEL_ID", "7523"},
                                              {"ID_USB_DRIVER", "ch341"},
                                              {"ID_VENDOR_FROM_DATABASE", "QinHeng Electronics"},
                                              {"ID_MODEL_FROM_DATABASE", "CH340 serial converter"}};

const QHash<QString, QString> kDatabaseOnly{{"ID_VENDOR_ID", "2341"},
                                            {"ID_MODEL_ID", "0043"},
                                            {"ID_USB_DRIVER", "cdc_acm"},
                                            {"ID_VENDOR_FROM_DATABASE", "Arduino SA"},
                                            {"ID_MODEL_FROM_DATABASE", "Uno R3 (CDC ACM)"}};

// The product begins with the maker's name in capitals: the summary leaves the maker out, so as
// not to say it twice, and the tooltip still lists it.
const QHash<QString, QString> kMakerInProduct{
    {"ID_VENDOR_ENC", "Espressif"},
    {"ID_MODEL_ENC", "ESPRESSIF\\x20USB\\x20JTAG/serial\\x20debug\\x20unit"},
    {"ID_VENDOR_ID", "303a"},
    {"ID_MODEL_ID", "1001"},
    {"ID_USB_DRIVER", "cdc_acm"}};

INSTANTIATE_TEST_SUITE_P(
    Devices, Facts,
    testing::Values(
        FactsCase{"escapedStrings", "/dev/ttyUSB0", kFtdi, false, "ttyUSB0 · FT232R USB UART · FTDI",
                  "/dev/ttyUSB0\n/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A9X1-if00-port0\n"
                  "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0\nManufacturer: FTDI\n"
                  "Product: FT232R USB UART\nSerial number: A9X1\nVID:PID: 0403:6001\nDriver: ftdi_sio"},
        FactsCase{
            "noManufacturerString_databaseNameInstead", "/dev/ttyUSB1", kNoManufacturer, false,
            "ttyUSB1 · USB2.0-Serial · QinHeng Electronics",
            "/dev/ttyUSB1\nManufacturer: QinHeng Electronics\nProduct: USB2.0-Serial\nVID:PID: 1a86:7523\n"
            "Driver: ch341"},
        FactsCase{"databaseNamesWhereTheDeviceHasNoStrings", "/dev/ttyACM0", kDatabaseOnly, false,
                  "ttyACM0 · Uno R3 (CDC ACM) · Arduino SA",
                  "/dev/ttyACM0\nManufacturer: Arduino SA\nProduct: Uno R3 (CDC ACM)\nVID:PID: 2341:0043\n"
                  "Driver: cdc_acm"},
        FactsCase{"builtInPort",
                  "/dev/ttyS0",
                  {},
                  true,
                  "ttyS0 · built-in port",
                  "/dev/ttyS0\nBuilt-in serial port"},
        FactsCase{"nothingKnown", "/dev/ttyUSB3", {}, false, "ttyUSB3", "/dev/ttyUSB3"},
        FactsCase{"productThatNamesItsMaker_inAnotherCase", "/dev/ttyACM1", kMakerInProduct, false,
                  "ttyACM1 · ESPRESSIF USB JTAG/serial debug unit",
                  "/dev/ttyACM1\nManufacturer: Espressif\nProduct: ESPRESSIF USB JTAG/serial debug unit\n"
                  "VID:PID: 303a:1001\nDriver: cdc_acm"}),
    [](const testing::TestParamInfo<FactsCase> &info) { return info.param.name; });

TEST(UdevValue, decodesEscapesAndLeavesTheRest)
{
    EXPECT_EQ(devicefacts::decodeUdevValue("FT232R\\x20USB\\x20UART"), "FT232R USB UART");
    // Two escaped bytes, c3 and a4, are one character in UTF-8, so the bytes must be joined before
    // they are read as text.
    EXPECT_EQ(devicefacts::decodeUdevValue("Ger\\xc3\\xa4t"), "Gerät");
    EXPECT_EQ(devicefacts::decodeUdevValue("Ger\\xc3\\xa4"), "Gerä") << "an escape at the very end";
    // One hex digit is too few for an escape, so the text stays as it came.
    EXPECT_EQ(devicefacts::decodeUdevValue("a\\x2"), "a\\x2");
    EXPECT_EQ(devicefacts::decodeUdevValue("a\\xzz"), "a\\xzz");
}

TEST(DeviceEntries, describeTheDeviceBehindEachNumberAndLookEmptyWhereThereIsNone)
{
    DeviceFacts adapter;
    adapter.path = "/fake/dev/ttyUSB0";
    adapter.product = "FT232R USB UART";
    DeviceFacts builtIn;
    builtIn.path = "/fake/dev/ttyS0";
    builtIn.builtIn = true;
    // The empty optional in the middle keeps its place in the list, so the entries after it do not
    // move up.
    EXPECT_EQ(devicedescriptions::entries({adapter, std::nullopt, builtIn}),
              QList<devicedescriptions::Entry>(
                  {{"ttyUSB0 · FT232R USB UART", "/fake/dev/ttyUSB0\nProduct: FT232R USB UART"},
                   {"", "no serial device"},
                   {"ttyS0 · built-in port", "/fake/dev/ttyS0\nBuilt-in serial port"}}));
}

} // namespace
