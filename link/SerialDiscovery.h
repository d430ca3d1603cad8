#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vizmo {

// What the Linux kernel shows of USB devices and of the serial ports its USB
// serial drivers make of them, read from sysfs. Every function takes the
// system root ("/" on a live system) so that tests can hand in a fake tree:
// sysfs is read under <root>/sys and device files are named under <root>/dev.
// Nothing here opens a device.

inline constexpr const char* kFtdiVendorId = "0403";
// The adapter's USB product description contains this (case-sensitive), as
// the D2XX transport expects of its device description.
inline constexpr const char* kAdapterProductMark = "Pedok";
// The kernel's driver for FTDI serial converters.
inline constexpr const char* kFtdiSerialDriver = "ftdi_sio";

// One USB device (not an interface) as sysfs shows it.
struct UsbDeviceInfo {
    std::string name;  // sysfs name, "1-2" or "3-1.4"
    std::filesystem::path sysPath;
    std::string vendorId;   // "0403"
    std::string productId;  // "6001"
    std::string product;    // the USB product description
    std::string manufacturer;
    std::string serial;
    // Drivers bound to its interfaces ("ftdi_sio"), in interface order.
    std::vector<std::string> drivers;
    // Serial ports made of it ("ttyUSB0").
    std::vector<std::string> ttys;
};

// One serial port made by a USB serial driver.
struct UsbSerialPort {
    std::string name;              // "ttyUSB0"
    std::filesystem::path device;  // <root>/dev/ttyUSB0
    std::string driver;            // the USB serial driver: "ftdi_sio"
    UsbDeviceInfo usb;             // the USB device it belongs to
};

bool IsFtdiDevice(const UsbDeviceInfo& device);
// An FTDI device whose product description names the adapter.
bool IsAdapterDevice(const UsbDeviceInfo& device);

// Every USB device the kernel sees, in sysfs name order; empty when the
// kernel shows no USB bus.
std::vector<UsbDeviceInfo> ListUsbDevices(const std::filesystem::path& root = "/");

// Every serial port of the USB serial drivers, in port-number order
// (ttyUSB2 before ttyUSB10).
std::vector<UsbSerialPort> ListUsbSerialPorts(const std::filesystem::path& root = "/");

// The serial port of the first adapter in port-number order, if the kernel
// made one.
std::optional<UsbSerialPort> FindAdapterSerialPort(const std::filesystem::path& root = "/");

}  // namespace vizmo
