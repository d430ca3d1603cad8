/*
 * Reads the Linux sysfs tree under a given root to describe USB devices, the drivers and tty ports
 * of their interfaces, and the usb-serial ports with the USB device each sits on. Folder listings
 * are sorted, and filesystem errors are swallowed, so a missing tree yields empty lists rather
 * than failures. FindAdapterSerialPort builds on ListUsbSerialPorts, taking the first port in
 * number order whose device matches the adapter.
 */
#include "link/SerialDiscovery.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <tuple>

#include "base/Strings.h"

namespace vizmo {

namespace fs = std::filesystem;

namespace {

// The first line of a sysfs attribute, without its line end; empty when the
// attribute is missing.
std::string ReadAttribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    // A missing file and an empty first line both give an empty string.
    if (!in || !std::getline(in, line)) return {};
    return Trim(line);
}

// The name of the driver a sysfs device is bound to: the last part of its
// "driver" link.
std::string BoundDriver(const fs::path& device) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(device / "driver", ec);
    // Any error, such as a device with no driver link, gives an empty name.
    return ec ? std::string() : target.filename().string();
}

std::vector<fs::path> Entries(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code ec;
    // An error while listing stops the walk and keeps what was read so far; the sort makes the
    // order independent of the filesystem.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    return entries;
}

UsbDeviceInfo ReadUsbDevice(const fs::path& sysPath) {
    UsbDeviceInfo info;
    info.name = sysPath.filename().string();
    info.sysPath = sysPath;
    info.vendorId = ReadAttribute(sysPath / "idVendor");
    info.productId = ReadAttribute(sysPath / "idProduct");
    info.product = ReadAttribute(sysPath / "product");
    info.manufacturer = ReadAttribute(sysPath / "manufacturer");
    info.serial = ReadAttribute(sysPath / "serial");
    // Interfaces are the sub-folders named "<device>:<config>.<interface>";
    // a serial driver puts its ports inside them.
    for (const fs::path& entry : Entries(sysPath)) {
        const std::string name = entry.filename().string();
        // Only entries named after the device followed by a colon are interfaces; for device "1-2"
        // that is "1-2:1.0".
        if (!name.starts_with(info.name + ":")) continue;
        if (std::string driver = BoundDriver(entry); !driver.empty())
            info.drivers.push_back(std::move(driver));
        for (const fs::path& inner : Entries(entry)) {
            const std::string innerName = inner.filename().string();
            // The bare "tty" folder is skipped; ports such as "ttyUSB0" are collected.
            if (innerName.starts_with("tty") && innerName != "tty") info.ttys.push_back(innerName);
        }
    }
    return info;
}

// ("ttyUSB", 10) for "ttyUSB10", so that ports sort by number.
std::tuple<std::string, long, std::string> PortOrder(const std::string& name) {
    std::size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
    const std::string number = name.substr(digits);
    // Numbers of more than nine digits, and names with no trailing digits, get -1 so that stol
    // cannot overflow; the full name breaks ties. This sorts "ttyUSB9" before "ttyUSB10", which
    // plain text order would reverse.
    const long value = number.empty() || number.size() > 9 ? -1 : std::stol(number);
    return {name.substr(0, digits), value, name};
}

}  // namespace

bool IsFtdiDevice(const UsbDeviceInfo& device) {
    return SameText(device.vendorId, kFtdiVendorId);
}

bool IsAdapterDevice(const UsbDeviceInfo& device) {
    return IsFtdiDevice(device) && device.product.find(kAdapterProductMark) != std::string::npos;
}

std::vector<UsbDeviceInfo> ListUsbDevices(const fs::path& root) {
    std::vector<UsbDeviceInfo> devices;
    for (const fs::path& entry : Entries(root / "sys/bus/usb/devices")) {
        // Interfaces ("1-2:1.0") are listed beside the devices.
        if (entry.filename().string().find(':') != std::string::npos) continue;
        std::error_code ec;
        const fs::path real = fs::canonical(entry, ec);
        // Only entries that resolve and carry an idVendor attribute count as devices.
        if (ec || !fs::exists(real / "idVendor", ec)) continue;
        UsbDeviceInfo info = ReadUsbDevice(real);
        // The listed name is the entry's own under bus/usb/devices, replacing the one
        // ReadUsbDevice took from the resolved folder.
        info.name = entry.filename().string();
        devices.push_back(std::move(info));
    }
    return devices;
}

std::vector<UsbSerialPort> ListUsbSerialPorts(const fs::path& root) {
    std::vector<UsbSerialPort> ports;
    for (const fs::path& entry : Entries(root / "sys/bus/usb-serial/devices")) {
        UsbSerialPort port;
        port.name = entry.filename().string();
        port.device = root / "dev" / port.name;
        std::error_code ec;
        const fs::path real = fs::canonical(entry, ec);
        // A port entry that does not resolve is dropped from the list.
        if (ec) continue;
        port.driver = BoundDriver(real);
        // The port sits in an interface folder, which sits in the device's.
        fs::path up = real.parent_path();
        // Looks at most three levels up, stopping at the root; if none has idVendor, usb stays
        // empty and IsAdapterDevice rejects the port.
        for (int level = 0; level < 3 && up.has_relative_path(); ++level, up = up.parent_path()) {
            if (fs::exists(up / "idVendor", ec)) {
                port.usb = ReadUsbDevice(up);
                break;
            }
        }
        ports.push_back(std::move(port));
    }
    std::sort(ports.begin(), ports.end(), [](const UsbSerialPort& a, const UsbSerialPort& b) {
        return PortOrder(a.name) < PortOrder(b.name);
    });
    return ports;
}

std::optional<UsbSerialPort> FindAdapterSerialPort(const fs::path& root) {
    for (UsbSerialPort& port : ListUsbSerialPorts(root))
        if (IsAdapterDevice(port.usb)) return std::move(port);
    return std::nullopt;
}

}  // namespace vizmo
