/*
 * Checks how the FTDI adapter and its driver are sorted into DriverState, from two sources. One is
 * a device listing in text, read by ClassifyPnpListing. The other is a sysfs-style tree under a
 * chosen root, read by DriverCheck::GetFTState and ReadKernelUsbView. FakeSystem builds that tree
 * in a temporary folder, one per case. The udev rule shipped in the source tree is installed into
 * it, so the kernel view is judged against the real rule text. The text of each state and which
 * states count as installed are also fixed here.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "link/DriverCheck.h"
#include "link/tests/FakeSysfs.h"

namespace vizmo {
namespace {

using testing::FakeSystem;

// Values outside the enum, above and below it, map to "Error ". The trailing blanks are part of
// the expected text, since the comparison is exact.
TEST(DriveTest, StateTexts) {
    const struct {
        DriverState state;
        const char* text;
    } cases[] = {
        {DriverState::Error, "No driver/Drivers in preinstall cache. Unplug/Plug adapter"},
        {DriverState::Nod_NeverPlugged, "No drivers, never plugged in"},
        {DriverState::Nod_Unplugged, "No drivers, Unplugged"},
        {DriverState::Nod_Plugged, "No drivers, Plugged"},
        {DriverState::Unplugged, "Drivers OK, Unplugged"},
        {DriverState::Plugged, "Drivers OK, Plugged "},
        {static_cast<DriverState>(6), "Error "},
        {static_cast<DriverState>(-1), "Error "},
    };
    for (const auto& c : cases) EXPECT_EQ(DriverStateToString(c.state), c.text);
    // DriverInstalled is true for the two "Drivers OK" states and false for a plugged adapter
    // without drivers.
    EXPECT_TRUE(DriverInstalled(DriverState::Unplugged));
    EXPECT_TRUE(DriverInstalled(DriverState::Plugged));
    EXPECT_FALSE(DriverInstalled(DriverState::Nod_Plugged));
}

// A line is judged by its status word and its name. "USB Serial Converter" counts as under the
// driver, and "Unknown" there means unplugged while any other status means plugged. The adapter's
// own name counts as no driver: "Unknown" gives Nod_Unplugged, "Error" gives Nod_Plugged, and "OK"
// gives Error. Any other FTDI name gives Error. In the mixed case an unplugged converter line is
// followed by an unplugged own-name line, and the result is Nod_Unplugged, not Unplugged.
TEST(DriveTest, DeviceListingClassification) {
    // The header and blank lines alone classify like empty output, as Error.
    const std::string header =
        "\r\nStatus  InstanceId Class FriendlyName\r\n------ ---------- ----- ------------\r\n";
    const std::string driverUnplugged =
        "Unknown USB\\VID_0403&PID_6001\\FT1 USB USB Serial Converter\r\n";
    const std::string driverPlugged = "OK USB\\VID_0403&PID_6001\\FT2 USB USB Serial Converter\r\n";
    const struct {
        std::string output;
        DriverState state;
    } cases[] = {
        // Nothing FTDI ever seen.
        {"", DriverState::Error},
        {header + "\r\n\r\n", DriverState::Error},
        // A plugged device under the driver wins whatever the order.
        {header + driverUnplugged + driverPlugged, DriverState::Plugged},
        {header + driverPlugged + driverUnplugged, DriverState::Plugged},
        {header + driverUnplugged, DriverState::Unplugged},
        // The adapter still under its own name: no driver took it.
        {"Unknown USB\\VID_0403&PID_6001\\A1 USB Pedok adapter JRN\r\n",
         DriverState::Nod_Unplugged},
        {"Error USB\\VID_0403&PID_6001\\A1 USB Pedok adapter JRN\r\n", DriverState::Nod_Plugged},
        {"OK USB\\VID_0403&PID_6001\\A1 USB Pedok adapter JRN\r\n", DriverState::Error},
        // Only "Unknown" means unplugged under the driver.
        {"Error USB\\VID_0403&PID_6001\\FT2 USB USB Serial Converter\r\n", DriverState::Plugged},
        // The last USB line decides when none is plugged under the driver.
        {driverUnplugged + "Unknown USB\\VID_0403&PID_6001\\A1 USB Pedok adapter JRN",
         DriverState::Nod_Unplugged},
        {"OK USB\\VID_0403&PID_6001\\X USB Some other device\r\n", DriverState::Error},
        // Blanks in runs shift the fields; the name is what stands from the
        // fourth field on.
        {"OK    USB\\VID_0403&PID_6001\\FT2 USB    USB Serial Converter\r\n", DriverState::Plugged},
    };
    for (const auto& c : cases) EXPECT_EQ(ClassifyPnpListing(c.output), c.state) << c.output;
}

// Lines with three fields and with one field are refused with DriverCheckError, rather than
// classified.
TEST(DriveTest, UsbLineWithTooFewFieldsIsRefused) {
    for (const char* output : {"OK USB\\VID_0403 USB\r\n", "USB\r\n"}) {
        try {
            ClassifyPnpListing(output);
            ADD_FAILURE() << "accepted " << output;
        } catch (const DriverCheckError& e) {
            EXPECT_STREQ(e.what(), "Wrong Gen-PnpDevice format");
        }
    }
}

// VIZMO_TEST_DATA names link/tests/data, so its parent is link/tests, the same folder as this
// file's parent; both then reach tools/udev by going up two levels. If the file is missing, the
// EXPECT fails and an empty string is returned.
std::string ShippedRule() {
    // CTest names the test data folder (link/tests/data); a test run by hand
    // finds the tree from this file's name, which a compiler cache may have
    // made relative.
    const char* data = std::getenv("VIZMO_TEST_DATA");
    const std::filesystem::path tests = data ? std::filesystem::path(data).parent_path()
                                             : std::filesystem::path(__FILE__).parent_path();
    const auto file = tests / "../../tools/udev/60-vizmo-adapter.rules";
    std::ifstream in(file);
    EXPECT_TRUE(in) << file;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The cable has the FTDI ids but another product name, so on its own it never counts as the
// adapter: with a driver and the rule it gives Unplugged, and without the rule Nod_NeverPlugged.
// An adapter with its port gives Plugged without any rule. An adapter the driver did not take
// gives Error if the driver is loaded, and Nod_Plugged if it is not.
TEST(DriveTest, KernelViewClassification) {
    const FakeSystem::Usb adapter{"1-2", "0403",     "6001",   "Pedok JRN USB adapter",
                                  "A1",  "ftdi_sio", "ttyUSB0"};
    // Clearing both fields makes AddUsb create neither the driver link nor the serial port for the
    // copy.
    FakeSystem::Usb adapterWithoutDriver = adapter;
    adapterWithoutDriver.driver.clear();
    adapterWithoutDriver.tty.clear();
    const FakeSystem::Usb cable{"1-3", "0403",     "6001",   "USB Serial Converter",
                                "FT9", "ftdi_sio", "ttyUSB1"};
    const FakeSystem::Usb mouse{"1-4", "046d", "c077", "USB Optical Mouse", "", "usbhid", ""};

    const struct {
        const char* what;
        std::vector<FakeSystem::Usb> devices;
        bool driverLoaded;
        bool ruleInstalled;
        DriverState state;
    } cases[] = {
        {"nothing at all", {}, false, false, DriverState::Nod_NeverPlugged},
        {"only other devices", {mouse, cable}, true, false, DriverState::Nod_NeverPlugged},
        {"adapter with its port", {mouse, adapter}, true, false, DriverState::Plugged},
        {"adapter, driver did not take it", {adapterWithoutDriver}, true, true, DriverState::Error},
        {"adapter, no driver in the kernel",
         {adapterWithoutDriver},
         false,
         true,
         DriverState::Nod_Plugged},
        {"set up, unplugged", {cable}, true, true, DriverState::Unplugged},
        {"set up, unplugged, no driver", {}, false, true, DriverState::Nod_Unplugged},
    };
    for (const auto& c : cases) {
        // A new FakeSystem for each case keeps files from one case out of the next.
        FakeSystem system;
        for (const auto& usb : c.devices) system.AddUsb(usb);
        if (c.driverLoaded) system.LoadSerialDriver();
        if (c.ruleInstalled) system.InstallRule("60-vizmo-adapter.rules", ShippedRule());
        EXPECT_EQ(DriverCheck(system.root()).GetFTState(), c.state) << c.what;
    }
}

// The mouse with another vendor id is left out of ftdiDevices. A rule file that does not name the
// adapter is not listed. LoadSerialDriver is never called, yet serialDriverLoaded is true, because
// the adapter's serial port is found.
TEST(DriveTest, KernelViewListsFtdiDevicesAndRules) {
    FakeSystem system;
    system.AddUsb({"1-4", "046d", "c077", "USB Optical Mouse", "", "usbhid", ""});
    system.AddUsb({"1-2", "0403", "6001", "Pedok JRN USB adapter", "A1", "ftdi_sio", "ttyUSB0"});
    system.InstallRule("99-other.rules", "SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"1234\"");
    const KernelUsbView view = ReadKernelUsbView(system.root());
    EXPECT_TRUE(view.usbBusVisible);
    ASSERT_EQ(view.ftdiDevices.size(), 1u);
    EXPECT_EQ(view.ftdiDevices[0].product, "Pedok JRN USB adapter");
    EXPECT_EQ(view.ftdiDevices[0].serial, "A1");
    EXPECT_EQ(view.ftdiDevices[0].drivers, std::vector<std::string>{"ftdi_sio"});
    EXPECT_EQ(view.ftdiDevices[0].ttys, std::vector<std::string>{"ttyUSB0"});
    EXPECT_TRUE(view.udevRules.empty());   // a rule that does not name the adapter
    EXPECT_TRUE(view.serialDriverLoaded);  // it made the port

    // A root with no sys tree gives usbBusVisible false and an empty device list, not an error.
    const KernelUsbView none = ReadKernelUsbView(system.root() / "missing");
    EXPECT_FALSE(none.usbBusVisible);
    EXPECT_TRUE(none.ftdiDevices.empty());
}

}  // namespace
}  // namespace vizmo
