#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "testsupport/TempFolder.h"

namespace vizmo::testing {

// A system root in a temporary folder with the parts of sysfs (and of /etc)
// that the kernel's USB view is read from, laid out as the kernel does:
// devices under sys/devices, linked from sys/bus/usb/devices and, for their
// serial ports, from sys/bus/usb-serial/devices.
class FakeSystem {
  public:
    struct Usb {
        std::string name;  // "1-2"
        std::string vendorId = "0403";
        std::string productId = "6001";
        std::string product;
        std::string serial;
        std::string driver;  // bound to interface 1.0; empty: none
        std::string tty;     // the serial port of interface 1.0; empty: none
    };

    const std::filesystem::path& root() const { return folder_.path(); }

    void AddUsb(const Usb& usb) {
        namespace fs = std::filesystem;
        const fs::path device = root() / "sys/devices/pci0000:00/usb1" / usb.name;
        const fs::path interface = device / (usb.name + ":1.0");
        fs::create_directories(interface);
        Write(device / "idVendor", usb.vendorId);
        Write(device / "idProduct", usb.productId);
        Write(device / "product", usb.product);
        Write(device / "serial", usb.serial);
        Link(root() / "sys/bus/usb/devices" / usb.name, device);
        Link(root() / "sys/bus/usb/devices" / (usb.name + ":1.0"), interface);
        if (!usb.driver.empty()) {
            fs::create_directories(root() / "sys/bus/usb/drivers" / usb.driver);
            Link(interface / "driver", root() / "sys/bus/usb/drivers" / usb.driver);
        }
        if (!usb.tty.empty()) {
            const fs::path port = interface / usb.tty;
            fs::create_directories(port);
            fs::create_directories(root() / "sys/bus/usb-serial/drivers" / usb.driver);
            Link(port / "driver", root() / "sys/bus/usb-serial/drivers" / usb.driver);
            Link(root() / "sys/bus/usb-serial/devices" / usb.tty, port);
        }
    }

    // The kernel's FTDI serial driver is loaded.
    void LoadSerialDriver() { std::filesystem::create_directories(root() / "sys/module/ftdi_sio"); }

    void InstallRule(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(root() / "etc/udev/rules.d");
        Write(root() / "etc/udev/rules.d" / name, text);
    }

  private:
    static void Write(const std::filesystem::path& file, const std::string& text) {
        std::ofstream(file) << text << "\n";
    }
    static void Link(const std::filesystem::path& from, const std::filesystem::path& to) {
        std::filesystem::create_directories(from.parent_path());
        std::filesystem::create_directory_symlink(to, from);
    }

    TempFolder folder_;
};

}  // namespace vizmo::testing
