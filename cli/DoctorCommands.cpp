/*
 * Builds the "doctor" command and, off Windows, the "simulate" command, and registers them. Doctor
 * reports in a fixed order: the driver check, then on POSIX the kernel's USB view, then the D2XX
 * listing and the USB serial ports, then the link ChooseLink picks, and last the advice. The
 * advice depends on two things: whether that link is D2XX and whether D2XX listed the adapter.
 * Each permission line comes from stat and access on the device path, so it speaks for the user
 * running this process. Simulate loads a scenario onto sim::TheBus() and serves it on a PtyFace
 * until SIGINT or SIGTERM.
 */
#include "cli/DoctorCommands.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "app/Configuration.h"
#include "base/NumberFormat.h"
#include "link/D2xxBinding.h"
#include "link/DriverCheck.h"
#include "link/LinkFactory.h"
#include "link/SerialDiscovery.h"
#include "link/SerialTransport.h"

#ifndef _WIN32
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sim/PtyFace.h"
#include "sim/Scenario.h"
#endif

namespace vizmo::cli {

namespace {

namespace fs = std::filesystem;

// Adds no escaping, so a quote inside a product name prints as it is.
std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

#ifndef _WIN32

// Renders the mode the way ls does. The first character is 'c' for a character device, 'd' for a
// directory and '-' for anything else. The mask 0400 >> i then walks from owner read (0400) down
// to other execute (01). For example, mode 0660 on a character device gives "crw-rw----".
std::string ModeText(mode_t mode) {
    std::string text = S_ISCHR(mode) ? "c" : S_ISDIR(mode) ? "d" : "-";
    const char* letters = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i) text += (mode & (0400 >> i)) ? letters[i] : '-';
    return text;
}

// Falls back to the numeric id when the password database has no entry for it, such as a uid that
// exists only inside a container.
std::string UserName(uid_t uid) {
    const passwd* p = getpwuid(uid);
    return p != nullptr ? p->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    const group* g = getgrgid(gid);
    return g != nullptr ? g->gr_name : std::to_string(gid);
}

// Checks the effective group first, then the supplementary groups. getgroups(0, nullptr) only asks
// for the count, and std::max turns its -1 failure into an empty list. The second call's n bounds
// the loop, so a failing second call (n = -1) matches nothing.
bool InGroup(gid_t gid) {
    if (getegid() == gid) return true;
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
    const int n = getgroups(static_cast<int>(groups.size()), groups.data());
    for (int i = 0; i < n; ++i)
        if (groups[static_cast<std::size_t>(i)] == gid) return true;
    return false;
}

// "crw-rw---- root:dialout, read and write: yes", or why not.
std::string DeviceAccess(const std::string& path) {
    struct stat info {};
    // A path that stat cannot reach reports "missing" without any mode or owner.
    if (stat(path.c_str(), &info) != 0) return "missing";
    std::string text = ModeText(info.st_mode) + " " + UserName(info.st_uid) + ":" +
                       GroupName(info.st_gid) + ", read and write: ";
    // access() tests the process's real user and group IDs, so the yes or no matches what opening
    // the port as this user would meet.
    if (access(path.c_str(), R_OK | W_OK) == 0) return text + "yes";
    text += "no";
    // The group hint is added only when the group has both read and write (060) and the caller is
    // outside that group. When the group bits lack them, joining the group would not help, so no
    // hint is given.
    if ((info.st_mode & 060) == 060 && !InGroup(info.st_gid))
        text += " (you are not in group " + GroupName(info.st_gid) + ")";
    return text;
}

#else

// On Windows only existence is reported. A filesystem error counts as missing.
std::string DeviceAccess(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec) ? "present" : "missing";
}

#endif

// Whether the D2XX library lists an adapter; prints what it lists.
bool PrintD2xx(std::ostream& out, D2xxBinding& binding) {
    uint32_t count = 0;
    const d2xx::Status status = binding.ListDevices(&count, nullptr, d2xx::kListNumberOnly);
    out << "  D2XX library " << binding.library() << ": ";
    // A binding that is not Loaded returns false whatever the listing status was.
    if (binding.state() != D2xxBinding::State::Loaded) {
        out << "not installed (or not loadable)\n";
        return false;
    }
    if (status != d2xx::kOk) {
        out << "loaded, but listing the devices failed (status " << status << ")\n";
        return false;
    }
    bool adapter = false;
    out << "loaded, " << count << (count == 1 ? " device" : " devices") << "\n";
    // Each index is queried twice, once for its serial and once for its description. The buffers
    // start zero-filled and strnlen bounds the copy, so text that fills a buffer without a
    // terminator is still read only within it.
    for (uint32_t i = 0; i < count; ++i) {
        char serial[16] = {};
        char description[64] = {};
        binding.ListDeviceByIndex(i, serial, d2xx::kListByIndex | d2xx::kOpenBySerialNumber);
        binding.ListDeviceByIndex(i, description, d2xx::kListByIndex | d2xx::kOpenByDescription);
        const std::string text(description, strnlen(description, sizeof description));
        // A device counts as the adapter when its description contains kAdapterProductMark; the
        // function returns true if any listed device does.
        const bool isAdapter = text.find(kAdapterProductMark) != std::string::npos;
        adapter = adapter || isAdapter;
        out << "    " << i << ": " << Quoted(text) << "  serial "
            << std::string(serial, strnlen(serial, sizeof serial))
            << (isAdapter ? "  (the adapter)" : "") << "\n";
    }
    return adapter;
}

#ifndef _WIN32

// The sections print independently: a missing USB bus still prints the empty FTDI list, the driver
// line and the udev line. For the driver, "loaded" wins over "installed".
void PrintKernelView(std::ostream& out, const KernelUsbView& view) {
    out << "\nWhat the kernel sees:\n";
    if (!view.usbBusVisible)
        out << "  no USB bus at all (/sys/bus/usb is missing: a container or virtual machine?)\n";
    if (view.ftdiDevices.empty()) out << "  no FTDI USB device is plugged in\n";
    for (const UsbDeviceInfo& d : view.ftdiDevices) {
        out << "  USB " << d.name << "  " << d.vendorId << ":" << d.productId << "  "
            << Quoted(d.product);
        if (!d.serial.empty()) out << "  serial " << d.serial;
        out << (IsAdapterDevice(d) ? "  (the adapter)" : "  (not an adapter)") << "\n";
        std::string drivers;
        for (const std::string& driver : d.drivers)
            drivers += (drivers.empty() ? "" : ", ") + driver;
        out << "    driver: " << (drivers.empty() ? "none" : drivers);
        for (const std::string& tty : d.ttys) out << "  port /dev/" << tty;
        out << "\n";
    }
    out << "  FTDI serial driver (" << kFtdiSerialDriver << "): "
        << (view.serialDriverLoaded      ? "loaded"
            : view.serialDriverAvailable ? "installed, loads when a device is plugged in"
                                         : "not found in this kernel")
        << "\n";
    if (view.udevRules.empty()) {
        out << "  udev rule for the adapter: not installed\n";
    } else {
        for (const fs::path& rule : view.udevRules)
            out << "  udev rule for the adapter: " << rule.string() << "\n";
    }
}

// Every port gets a second line from DeviceAccess, and a "?" stands in the driver column when no
// driver name is known.
void PrintSerialPorts(std::ostream& out, const std::vector<UsbSerialPort>& ports) {
    if (ports.empty()) {
        out << "  serial ports of USB serial drivers: none\n";
        return;
    }
    out << "  serial ports of USB serial drivers:\n";
    for (const UsbSerialPort& port : ports) {
        out << "    " << port.device.string() << "  " << (port.driver.empty() ? "?" : port.driver)
            << "  " << Quoted(port.usb.product)
            << (IsAdapterDevice(port.usb) ? "  (the adapter)" : "") << "\n      "
            << DeviceAccess(port.device.string()) << "\n";
    }
}

#endif

// Throws UsageError for any argument. Once the report starts it returns 0 when it reaches its end:
// the findings are printed, not turned into an exit code.
int DoctorCommand(CommandContext& context) {
    if (!context.args().empty())
        throw UsageError("'doctor' takes no arguments, not '" + context.args().front() + "'");
    std::ostream& out = context.out();

    DriverCheck drive;
    // The state starts as Error, so RepairAdvice below still gets a state when GetFTState throws.
    DriverState state = DriverState::Error;
    try {
        state = drive.GetFTState();
        out << "USB driver check: " << DriverStateToString(state) << "\n";
    } catch (const std::exception& e) {
        out << "USB driver check failed: " << e.what() << "\n";
    }
#ifndef _WIN32
    const KernelUsbView view = ReadKernelUsbView();
    PrintKernelView(out, view);
#endif

    out << "\nTransports:\n";
    const std::shared_ptr<D2xxBinding> binding = D2xxBinding::Process();
    const bool d2xxSeesAdapter = PrintD2xx(out, *binding);
#ifndef _WIN32
    PrintSerialPorts(out, ListUsbSerialPorts());
#endif

    const int comPort = context.Config().ComPort;
    // An empty --port lets ChooseLink decide by the configured com port, and the heading names
    // whichever of the two was used.
    const std::string port = context.commandLine().port.value_or("");
    const LinkChoice choice = ChooseLink(comPort, port);
    out << "\nLink in use ("
        << (port.empty() ? "com-port " + std::to_string(comPort) : "--port " + port) << "): ";
    if (choice.kind == LinkChoice::Kind::D2xx) {
        out << "the D2XX library\n";
    } else {
        // When the choice carries no device path, the name comes from the com port number through
        // SerialTransport::PortDeviceName.
        const std::string device = choice.devicePath.empty()
                                       ? SerialTransport::PortDeviceName(choice.comPort)
                                       : choice.devicePath;
        out << "the serial port " << device << ", " << DeviceAccess(device) << "\n";
    }
    if (!choice.note.empty()) out << "  " << choice.note << "\n";

    out << "\nWhat to do next:\n";
    // Prints "Nothing" only when D2XX is the chosen link and it listed the adapter. Every other
    // case prints the driver check's advice for the state.
    if (choice.kind == LinkChoice::Kind::D2xx && d2xxSeesAdapter)
        out << "Nothing: the D2XX library reaches the adapter.\n";
    else
        out << drive.RepairAdvice(state);
    // This extra note appears only when D2XX was chosen but the library is not loaded.
    if (choice.kind == LinkChoice::Kind::D2xx && binding->state() != D2xxBinding::State::Loaded)
        out << "Without the D2XX library the program reads the adapter through the kernel's\n"
               "serial port as soon as one appears; \"--com N\" or \"--port PATH\" name\n"
               "a port outright.\n";
    return 0;
}

#ifndef _WIN32

// Requires --pty. Any other "--" option, or a second scenario word, throws UsageError, and the
// scenario defaults to "soil4". Returns 1 with the loader's text when the scenario cannot be
// loaded.
int SimulateCommand(CommandContext& context) {
    bool pty = false;
    std::string scenario;
    for (const std::string& arg : context.args()) {
        if (arg == "--pty") {
            pty = true;
        } else if (arg.starts_with("--")) {
            throw UsageError("'simulate' knows no option '" + arg + "'");
        } else if (scenario.empty()) {
            scenario = arg;
        } else {
            throw UsageError("'simulate' takes one scenario, not also '" + arg + "'");
        }
    }
    if (!pty) throw UsageError("'simulate' needs --pty (the pseudo-terminal face)");
    if (scenario.empty()) scenario = "soil4";

    const std::string error = sim::LoadScenario(sim::TheBus(), scenario);
    if (!error.empty()) {
        context.err() << "vizmo-cli: scenario " << scenario << ": " << error << "\n";
        return 1;
    }

    // The serving thread inherits the blocked signals, so they wait for
    // sigwait below instead of ending the program halfway through a frame.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigset_t previous;
    // The earlier mask is saved here so it can be put back once the face's scope has ended.
    pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
    int signal = 0;
    {
        // The face lives in this inner scope, so its destructor runs after sigwait returns and
        // before the old mask is restored.
        sim::PtyFace face(sim::TheBus());
        context.out() << "Simulated adapter (scenario " << scenario << ") at " << face.DevicePath()
                      << "\n"
                      << "Read it with: vizmo-cli --port " << face.DevicePath() << " ...\n"
                      << "Stop with Ctrl+C.\n"
                      << std::flush;
        // Blocks this thread until SIGINT or SIGTERM arrives and consumes that signal.
        sigwait(&stopSignals, &signal);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    context.out() << "Stopped.\n";
    return 0;
}

#endif

}  // namespace

// "simulate" is registered only off Windows, matching where SimulateCommand exists.
void AddDoctorCommands(CommandRegistry& commands) {
    commands.Add({"doctor", "check the adapter, its driver, ports and permissions", DoctorCommand});
#ifndef _WIN32
    commands.Add({"simulate", "serve the simulated adapter on a pseudo-terminal: --pty [SCENARIO]",
                  SimulateCommand});
#endif
}

}  // namespace vizmo::cli
