/*
 * Checks how a link's transport is chosen from a fake sysfs tree and a D2XX binding that either
 * loads or cannot. Discovery lists USB serial ports sorted by number and picks the adapter's port.
 * The factory then chooses between the D2XX transport and a serial transport by library
 * availability, port number and explicit device path. Each test builds its own FakeSystem, so the
 * trees never overlap.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "link/AdapterLink.h"
#include "link/D2xxTransport.h"
#include "link/LinkFactory.h"
#include "link/SerialDiscovery.h"
#include "link/SerialTransport.h"
#include "link/tests/FakeSysfs.h"

namespace vizmo {
namespace {

using testing::FakeSystem;

// A cable, then two adapters whose ports sort differently by name and by
// number, and a second USB serial driver's port.
void AddDevices(FakeSystem& system) {
    system.AddUsb({"1-1", "0403", "6001", "USB Serial Converter", "FT1", "ftdi_sio", "ttyUSB0"});
    system.AddUsb({"1-3", "0403", "6001", "Pedok JRN USB adapter", "A10", "ftdi_sio", "ttyUSB10"});
    system.AddUsb({"1-4", "0403", "6001", "Pedok adapter JRN", "A2", "ftdi_sio", "ttyUSB2"});
    system.AddUsb({"1-5", "067b", "2303", "Pedok look-alike", "P1", "pl2303", "ttyUSB1"});
}

TEST(SerialDiscoveryTest, FindsTheFirstAdapterPortByNumber) {
    FakeSystem system;
    AddDevices(system);

    const std::vector<UsbSerialPort> ports = ListUsbSerialPorts(system.root());
    std::vector<std::string> names;
    for (const auto& p : ports) names.push_back(p.name);
    // Ports sort by their number, so ttyUSB10 comes after ttyUSB2, not after ttyUSB1 as it would
    // by name.
    EXPECT_EQ(names, (std::vector<std::string>{"ttyUSB0", "ttyUSB1", "ttyUSB2", "ttyUSB10"}));

    const auto adapter = FindAdapterSerialPort(system.root());
    ASSERT_TRUE(adapter);
    // Of the two adapter ports, ttyUSB2 wins over ttyUSB10 by its lower number. The cable and the
    // other driver's ttyUSB1 are not picked, though ttyUSB1 is lower.
    EXPECT_EQ(adapter->name, "ttyUSB2");
    // The device path lies under the given root, so lookups stay inside the fake tree.
    EXPECT_EQ(adapter->device, system.root() / "dev/ttyUSB2");
    EXPECT_EQ(adapter->driver, "ftdi_sio");
    EXPECT_EQ(adapter->usb.product, "Pedok adapter JRN");
    EXPECT_EQ(adapter->usb.serial, "A2");

    FakeSystem cableOnly;
    cableOnly.AddUsb({"1-1", "0403", "6001", "USB Serial Converter", "FT1", "ftdi_sio", "ttyUSB0"});
    EXPECT_FALSE(FindAdapterSerialPort(cableOnly.root()));
    // A root that does not exist yields no port rather than failing.
    EXPECT_FALSE(FindAdapterSerialPort(cableOnly.root() / "missing"));
}

class LinkFactoryTest : public ::testing::Test {
  protected:
    LinkEnvironment Environment(bool withLibrary, const std::filesystem::path& root) {
        LinkEnvironment environment;
        // Binds either the fake library or a name that cannot load, so tests switch library
        // availability without touching anything else.
        environment.binding = std::make_shared<D2xxBinding>(
            withLibrary ? std::string(VIZMO_FAKE_D2XX_PATH) : std::string("libvizmo-no-such.so"));
        environment.systemRoot = root;
        return environment;
    }
    std::vector<std::string> notes_;
    MessageHandler Report() {
        // Collects every note the link or factory reports.
        return [this](const std::string& m) { notes_.push_back(m); };
    }
};

TEST_F(LinkFactoryTest, WithoutTheLibraryTheAdapterSerialPortStandsIn) {
    FakeSystem system;
    AddDevices(system);
    const LinkEnvironment environment = Environment(false, system.root());
    // -1 and an empty path ask for no particular port, so the choice rests on the environment.
    std::unique_ptr<AdapterLink> link = MakeLink(-1, "", Report(), environment);
    auto* serial = dynamic_cast<SerialTransport*>(&link->GetTransport());
    ASSERT_NE(serial, nullptr);
    const std::string device = (system.root() / "dev/ttyUSB2").string();
    EXPECT_EQ(serial->DeviceName(), device);
    // Exactly one note explains the fallback, naming both the library that failed to load and the
    // port used instead.
    ASSERT_EQ(notes_.size(), 1u);
    EXPECT_NE(notes_[0].find("libvizmo-no-such.so"), std::string::npos) << notes_[0];
    EXPECT_NE(notes_[0].find(device), std::string::npos) << notes_[0];
}

TEST_F(LinkFactoryTest, ChoiceByConfiguration) {
    FakeSystem system;
    AddDevices(system);
    FakeSystem empty;
    const struct {
        const char* what;
        bool library;
        const FakeSystem* kernel;
        int comPort;
        std::string path;
        LinkChoice::Kind kind;
        int port;
        std::string device;
        bool noted;
    } cases[] = {
        {"library loads", true, &system, -1, "", LinkChoice::Kind::D2xx, -1, "", false},
        {"no library, no adapter port", false, &empty, -1, "", LinkChoice::Kind::D2xx, -1, "",
         true},
        {"port number", false, &system, 3, "", LinkChoice::Kind::Serial, 3, "", false},
        {"port 0 is a port", true, &system, 0, "", LinkChoice::Kind::Serial, 0, "", false},
        {"explicit path wins", true, &system, 3, "/dev/pts/7", LinkChoice::Kind::Serial, -1,
         "/dev/pts/7", false},
    };
    for (const auto& c : cases) {
        const LinkEnvironment environment = Environment(c.library, c.kernel->root());
        // ChooseLink only reports the decision; the factory below must then build the matching
        // transport.
        const LinkChoice choice = ChooseLink(c.comPort, c.path, environment);
        EXPECT_EQ(choice.kind, c.kind) << c.what;
        EXPECT_EQ(choice.comPort, c.port) << c.what;
        EXPECT_EQ(choice.devicePath, c.device) << c.what;
        // With no library and no adapter port, the choice stays D2xx but adds a note. A port
        // number gives Serial even with the library. Port 0 counts as a port, so only -1 means
        // none. An explicit path overrides both and leaves comPort at -1.
        EXPECT_EQ(!choice.note.empty(), c.noted) << c.what;

        std::unique_ptr<AdapterLink> link = MakeLinkFactory(c.path, {}, environment)(c.comPort);
        if (c.kind == LinkChoice::Kind::D2xx) {
            EXPECT_NE(dynamic_cast<D2xxTransport*>(&link->GetTransport()), nullptr) << c.what;
        } else {
            auto* serial = dynamic_cast<SerialTransport*>(&link->GetTransport());
            ASSERT_NE(serial, nullptr) << c.what;
            // A numbered port maps to PortDeviceName's name, and an explicit path is used as
            // given.
            EXPECT_EQ(serial->DeviceName(),
                      c.device.empty() ? SerialTransport::PortDeviceName(c.port) : c.device)
                << c.what;
        }
    }
}

}  // namespace
}  // namespace vizmo
