#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/SerialDiscovery.h"

namespace vizmo {

// Is the driver for the adapter installed, and is the adapter plugged in?
enum class DriverState : int {
    Error = 0,
    Nod_NeverPlugged = 1,
    Nod_Unplugged = 2,
    Nod_Plugged = 3,
    Unplugged = 4,
    Plugged = 5,
};

// The text shown to the user; "Error " for a value outside the enumeration.
std::string DriverStateToString(DriverState state);
// Unplugged and Plugged: the driver is there.
bool DriverInstalled(DriverState state);

// The driver check failed: the query could not run, or answered in a form
// it does not know.
class DriverCheckError : public std::runtime_error {
  public:
    explicit DriverCheckError(const std::string& msg) : std::runtime_error(msg) {}
};

// ---- The Windows device listing: the output of the query of FTDI USB devices
// (status, instance identifier, class and friendly name on each line). Pure,
// so it is checked on every platform.

// One line that contains "USB". Throws DriverCheckError "Wrong Gen-PnpDevice
// format" when it has fewer than four fields.
DriverState ClassifyPnpLine(const std::string& line);
// The whole output: Plugged as soon as a line says so, otherwise the last
// USB line's state; Error when there is none.
DriverState ClassifyPnpListing(const std::string& output);

// ---- The Linux view: what the kernel shows of FTDI devices and its serial
// driver. The kernel keeps no history of unplugged devices, so an adapter
// that is not plugged in counts as "seen before" when a udev rule for it is
// installed: this machine has been set up for one.
struct KernelUsbView {
    // The kernel shows a USB bus at all (containers and some virtual
    // machines show none).
    bool usbBusVisible = false;
    // FTDI devices plugged in now.
    std::vector<UsbDeviceInfo> ftdiDevices;
    // The FTDI serial driver is loaded or built in.
    bool serialDriverLoaded = false;
    // ... or at least installed as a module of the running kernel.
    bool serialDriverAvailable = false;
    // Installed udev rule files that name the adapter.
    std::vector<std::filesystem::path> udevRules;
};

// Reads the view under the system root ("/" on a live system).
KernelUsbView ReadKernelUsbView(const std::filesystem::path& root = "/");

// Adapter plugged with the serial driver bound: Plugged; plugged without it:
// Error when the driver exists (it did not take the device: unplug and plug
// again), Nod_Plugged when it does not. Not plugged: with the udev rule
// installed Unplugged (driver there) or Nod_Unplugged; without it
// Nod_NeverPlugged.
DriverState ClassifyKernelUsbView(const KernelUsbView& view);

// The driver check of the main window and of "vizmo-cli doctor". Nothing
// persists between calls.
class DriverCheck {
  public:
    // On Linux the kernel's view is read under systemRoot.
    explicit DriverCheck(std::filesystem::path systemRoot = "/");

    // Windows: runs the device query and classifies its output; throws
    // DriverCheckError ("Error %X: %s" when the query cannot run, "Wrong
    // Gen-PnpDevice format"). Elsewhere: classifies the kernel's view.
    DriverState GetFTState();

    // What to do about a state, in a few lines for the user. On Linux it
    // explains the udev rule and group membership; on Windows it names the
    // repair script the main window runs.
    std::string RepairAdvice(DriverState state) const;

#ifdef _WIN32
    // Runs the script (expanded to a full path) in a new elevated PowerShell;
    // returns the output of the outer command.
    std::string DoRunScript(const std::string& script);
    // Runs a command line and waits for it; its output is discarded and the
    // result is empty.
    std::string RunWinApp(const std::string& application);
#endif

  private:
#ifdef _WIN32
    // Runs a console command line with the command line itself on its input
    // and returns what it wrote to its output. Throws DriverCheckError "Error %X:
    // %s" when it cannot start.
    std::string RunCaptured(const std::string& commandLine);
#endif
    std::filesystem::path systemRoot_;
};

}  // namespace vizmo
