/*
 * Decides whether the adapter's serial driver is present and whether the adapter is plugged in, by
 * a route chosen at compile time. On Windows, GetFTState runs a PowerShell device query through
 * RunCaptured and hands the text to ClassifyPnpListing, which classifies each USB line with
 * ClassifyPnpLine. Elsewhere, ReadKernelUsbView gathers a snapshot from sysfs, the kernel's module
 * lists and the udev rule folders under a system root, and ClassifyKernelUsbView turns that
 * snapshot into a DriverState. The parsing and classifying functions take plain inputs and build
 * on every platform; only GetFTState, RepairAdvice and the process helpers differ. DriverCheck
 * holds nothing but the system root, so its calls need no order.
 */
#include "link/DriverCheck.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <utility>

#include "base/NumberFormat.h"
#include "base/Strings.h"
#include "base/TextFunctions.h"

#ifdef _WIN32
#include "base/WindowsHeaders.h"
#else
#include <sys/utsname.h>
#endif

namespace vizmo {

namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// A file that cannot be opened reads as an empty string, so a missing module list or rule file
// simply counts as one that does not mention what is searched for.
std::string ReadWholeFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Empty on Windows and when uname fails; SerialDriverInstalled then answers false without touching
// the disk.
std::string KernelRelease() {
#ifdef _WIN32
    return {};
#else
    utsname name{};
    return uname(&name) == 0 ? std::string(name.release) : std::string();
#endif
}

// Whether the running kernel has the FTDI serial driver as a module or built
// in, from its module lists.
bool SerialDriverInstalled(const fs::path& root) {
    const std::string release = KernelRelease();
    if (release.empty()) return false;
    // The leading slash makes the match start at a path separator, so a module whose name only
    // ends with the driver's name does not match.
    const std::string module = std::string("/") + kFtdiSerialDriver + ".ko";
    // Both the lib/modules and usr/lib/modules trees are tried, and a hit in either list of either
    // tree is enough.
    for (const char* base : {"lib/modules", "usr/lib/modules"}) {
        const fs::path folder = root / base / release;
        for (const char* list : {"modules.dep", "modules.builtin"})
            if (Contains(ReadWholeFile(folder / list), module.c_str())) return true;
    }
    return false;
}

// A device counts as bound when the kernel made any tty for it, even if its driver list does not
// name the serial driver.
bool AnyBoundToSerialDriver(const std::vector<UsbDeviceInfo>& devices) {
    for (const UsbDeviceInfo& d : devices) {
        if (!d.ttys.empty()) return true;
        for (const std::string& driver : d.drivers)
            if (driver == kFtdiSerialDriver) return true;
    }
    return false;
}

}  // namespace

std::string DriverStateToString(DriverState state) {
    switch (state) {
        case DriverState::Error:
            return "No driver/Drivers in preinstall cache. Unplug/Plug adapter";
        case DriverState::Nod_NeverPlugged:
            return "No drivers, never plugged in";
        case DriverState::Nod_Unplugged:
            return "No drivers, Unplugged";
        case DriverState::Nod_Plugged:
            return "No drivers, Plugged";
        case DriverState::Unplugged:
            return "Drivers OK, Unplugged";
        case DriverState::Plugged:
            return "Drivers OK, Plugged ";
    }
    return "Error ";
}

bool DriverInstalled(DriverState state) {
    return state == DriverState::Unplugged || state == DriverState::Plugged;
}

// Field 0 is the status; fields 1 and 2 are not read; fields 3 onward are joined back, each
// followed by a space, because the friendly name itself may contain spaces.
DriverState ClassifyPnpLine(const std::string& line) {
    std::vector<std::string> fields;
    SplitText(line, " ", fields, true);
    if (fields.size() < 4) throw DriverCheckError("Wrong Gen-PnpDevice format");
    const std::string& status = fields[0];
    std::string name;
    for (std::size_t i = 3; i < fields.size(); ++i) name += fields[i] + " ";

    // The name test checks "Pedok" before "USB Serial", and the status test checks "Unknown"
    // before "Error" and "OK". Example: "OK USB\... Ports USB Serial Port (COM3)" gives nameClass
    // 2 and statusClass 3, so Plugged.
    const int nameClass = Contains(name, "Pedok") ? 1 : Contains(name, "USB Serial") ? 2 : 0;
    const int statusClass = Contains(status, "Unknown") ? 1
                            : Contains(status, "Error") ? 2
                            : Contains(status, "OK")    ? 3
                                                        : 0;
    switch (nameClass) {
        case 1:
            // The device still carries its own name: no driver has taken it.
            if (statusClass == 1) return DriverState::Nod_Unplugged;
            if (statusClass == 2) return DriverState::Nod_Plugged;
            // A "Pedok" name with status OK or an unrecognised status falls through to Error.
            return DriverState::Error;
        case 2:
            // The driver's name: installed; only "Unknown" means not present.
            return statusClass == 1 ? DriverState::Unplugged : DriverState::Plugged;
        default:
            return DriverState::Error;
    }
}

// Blank lines and lines without "USB", such as column headers and separators, are skipped. Plugged
// ends the scan early; otherwise the last USB line decides, so an "Unknown" serial line followed
// by an "Error" Pedok line gives Nod_Plugged. A USB line with fewer than four fields throws out of
// the whole listing.
DriverState ClassifyPnpListing(const std::string& output) {
    std::vector<std::string> lines;
    SplitText(output, "\r\n", lines, true);
    DriverState result = DriverState::Error;
    for (const std::string& raw : lines) {
        const std::string line = Trim(raw);
        if (line.empty() || !Contains(line, "USB")) continue;
        result = ClassifyPnpLine(line);
        if (result == DriverState::Plugged) return result;
    }
    return result;
}

KernelUsbView ReadKernelUsbView(const fs::path& root) {
    KernelUsbView view;
    std::error_code ec;
    // The error_code overloads make a missing or unreadable path read as false rather than throw.
    view.usbBusVisible = fs::is_directory(root / "sys/bus/usb/devices", ec);
    // Matching devices are moved out of the temporary list that ListUsbDevices returns; that list
    // lives until the loop ends.
    for (UsbDeviceInfo& device : ListUsbDevices(root))
        if (IsFtdiDevice(device)) view.ftdiDevices.push_back(std::move(device));
    // A folder for the driver under sys/module or a registration with the usb-serial bus both
    // count as loaded.
    view.serialDriverLoaded =
        fs::exists(root / "sys/module" / kFtdiSerialDriver, ec) ||
        fs::exists(root / "sys/bus/usb-serial/drivers" / kFtdiSerialDriver, ec);
    // The module lists are read only when the driver is not already loaded.
    view.serialDriverAvailable = view.serialDriverLoaded || SerialDriverInstalled(root);
    // A missing folder sets ec, which ends that folder's loop at once; clearing ec afterwards lets
    // the next folder be searched.
    for (const char* folder :
         {"etc/udev/rules.d", "run/udev/rules.d", "lib/udev/rules.d", "usr/lib/udev/rules.d"}) {
        for (fs::directory_iterator it(root / folder, ec), end; !ec && it != end;
             it.increment(ec)) {
            // Only files ending in ".rules" are read, and one counts when the adapter's product
            // mark appears anywhere in its text.
            if (it->path().extension() != ".rules") continue;
            if (Contains(ReadWholeFile(it->path()), kAdapterProductMark))
                view.udevRules.push_back(it->path());
        }
        ec.clear();
    }
    return view;
}

// Only FTDI devices that IsAdapterDevice accepts count. Example: adapter plugged, no tty, no bound
// driver, but the module listed in modules.dep: serialDriverAvailable is true, so Error.
DriverState ClassifyKernelUsbView(const KernelUsbView& view) {
    std::vector<UsbDeviceInfo> adapters;
    for (const UsbDeviceInfo& d : view.ftdiDevices)
        if (IsAdapterDevice(d)) adapters.push_back(d);
    if (!adapters.empty()) {
        if (AnyBoundToSerialDriver(adapters)) return DriverState::Plugged;
        return view.serialDriverAvailable ? DriverState::Error : DriverState::Nod_Plugged;
    }
    // With no adapter plugged, an installed udev rule is the only sign this machine has had one
    // set up.
    if (view.udevRules.empty()) return DriverState::Nod_NeverPlugged;
    return view.serialDriverAvailable ? DriverState::Unplugged : DriverState::Nod_Unplugged;
}

DriverCheck::DriverCheck(fs::path systemRoot) : systemRoot_(std::move(systemRoot)) {}

#ifndef _WIN32

// Each call reads the kernel view afresh.
DriverState DriverCheck::GetFTState() {
    return ClassifyKernelUsbView(ReadKernelUsbView(systemRoot_));
}

std::string DriverCheck::RepairAdvice(DriverState state) const {
    std::ostringstream out;
    switch (state) {
        case DriverState::Plugged:
            out << "The adapter is plugged in and has its serial port. If it still cannot be\n"
                   "opened, you lack access to the port: install the udev rule (see below) or\n"
                   "join the group that owns the port (usually dialout: sudo usermod -aG dialout\n"
                   "$USER, then log out and in again).\n";
            break;
        case DriverState::Error:
            out << "The adapter is plugged in but the FTDI serial driver (ftdi_sio) has not taken\n"
                   "it. Unplug the adapter and plug it in again. If the D2XX library is in use, "
                   "it\n"
                   "may have detached the kernel driver on purpose; then the D2XX transport reads\n"
                   "the adapter and nothing needs repairing.\n";
            break;
        case DriverState::Nod_Plugged:
        case DriverState::Nod_Unplugged:
            out << "This kernel has no FTDI serial driver (ftdi_sio). Install your distribution's\n"
                   "kernel modules package (or FTDI's D2XX library for the D2XX transport).\n";
            break;
        case DriverState::Nod_NeverPlugged:
        case DriverState::Unplugged:
            out << "Plug the adapter in.\n";
            break;
    }
    // Every state except Error and Nod_Plugged also gets the udev rule instructions.
    if (state != DriverState::Error && state != DriverState::Nod_Plugged) {
        out << "For access as the logged-in user, without modem managers probing the\n"
               "adapter, install the udev rule shipped in tools/udev:\n"
               "  sudo cp tools/udev/60-vizmo-adapter.rules /etc/udev/rules.d/\n"
               "  sudo udevadm control --reload-rules && sudo udevadm trigger\n"
               "then plug the adapter in again.\n";
    }
    return out.str();
}

#else  // _WIN32

namespace {

// FORMAT_MESSAGE_ALLOCATE_BUFFER makes FormatMessageA allocate the text and store its address
// through the pointer argument, hence the cast of &text and the LocalFree. The result is trimmed
// of its line end, and is empty when the code has no text.
std::string LastErrorText(DWORD code) {
    char* text = nullptr;
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = n != 0 && text != nullptr ? Trim(std::string(text, n)) : std::string();
    if (text != nullptr) LocalFree(text);
    return message;
}

// Closes a handle when it goes out of scope.
class HandleCloser {
  public:
    explicit HandleCloser(HANDLE h = nullptr) : h_(h) {}
    ~HandleCloser() { Close(); }
    HandleCloser(const HandleCloser&) = delete;
    HandleCloser& operator=(const HandleCloser&) = delete;
    // Null and INVALID_HANDLE_VALUE both mean nothing to close; resetting to null lets Close run
    // early and makes the destructor's later call do nothing, so each handle closes once.
    void Close() {
        if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = nullptr;
    }
    HANDLE get() const { return h_; }

  private:
    HANDLE h_;
};

// Moves whatever the pipe holds into out, without waiting.
void DrainPipe(HANDLE pipe, std::string& out) {
    for (;;) {
        DWORD available = 0;
        // PeekNamedPipe reports the bytes waiting without blocking, and ReadFile asks for no more
        // than that, so the drain never waits. A failed peek, as on a broken pipe, ends it too.
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0)
            return;
        char chunk[4096];
        DWORD got = 0;
        if (!ReadFile(pipe, chunk, std::min<DWORD>(available, sizeof chunk), &got, nullptr) ||
            got == 0)
            return;
        out.append(chunk, got);
    }
}

}  // namespace

// Two anonymous pipes carry the child's input and output; its error output goes to this process's
// own error handle and is not captured.
std::string DriverCheck::RunCaptured(const std::string& commandLine) {
    SECURITY_ATTRIBUTES inherit{};
    inherit.nLength = sizeof inherit;
    inherit.bInheritHandle = TRUE;

    // The command line itself is the child's input, in a pipe just large
    // enough to hold it, so writing it never blocks.
    HANDLE inRead = nullptr, inWrite = nullptr;
    if (!CreatePipe(&inRead, &inWrite, &inherit, static_cast<DWORD>(commandLine.size() + 1)))
        throw DriverCheckError(
            Format("Error %X: %s", GetLastError(), LastErrorText(GetLastError())));
    HandleCloser inReadCloser(inRead), inWriteCloser(inWrite);
    // The parent's write end must not be inherited, or the child would hold its own input open and
    // never see it end.
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    DWORD written = 0;
    WriteFile(inWrite, commandLine.data(), static_cast<DWORD>(commandLine.size()), &written,
              nullptr);
    // Closing the write end right after writing gives the child end of input after the command
    // text.
    inWriteCloser.Close();

    HANDLE outRead = nullptr, outWrite = nullptr;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0))
        throw DriverCheckError(
            Format("Error %X: %s", GetLastError(), LastErrorText(GetLastError())));
    HandleCloser outReadCloser(outRead), outWriteCloser(outWrite);
    // The read end stays with the parent only.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // CreateProcessA takes a writable char buffer, so it gets a copy of the command line.
    std::string mutableLine = commandLine;
    if (!CreateProcessA(nullptr, mutableLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &process)) {
        const DWORD code = GetLastError();
        throw DriverCheckError(Format("Error %X: %s", code, LastErrorText(code)));
    }
    HandleCloser processCloser(process.hProcess), threadCloser(process.hThread);
    // Only the child holds the write end now, so the pipe ends with it.
    outWriteCloser.Close();
    // The child has its own copy of the input read end, so the parent's is no longer needed.
    inReadCloser.Close();

    // Polls every 2 ms and drains between waits, so a child that writes more than the pipe buffer
    // holds is not left blocked; a final drain after exit takes what remains. The exit code is not
    // looked at.
    std::string output;
    while (WaitForSingleObject(process.hProcess, 2) == WAIT_TIMEOUT) DrainPipe(outRead, output);
    DrainPipe(outRead, output);
    return output;
}

DriverState DriverCheck::GetFTState() {
    const std::string query =
        "Get-PnpDevice -InstanceId 'USB\\VID_0403&PID_6001\\*' | Select-Object -Property "
        "Status,InstanceId,Class,FriendlyName";
    return ClassifyPnpListing(
        RunCaptured(Format("powershell.exe -ExecutionPolicy Bypass -command %s", query)));
}

// The script path is made absolute against the current directory. The outer PowerShell only starts
// an elevated one with Start-Process -verb RunAs, without -Wait, so the returned text is the
// launcher's output, not the script's.
std::string DriverCheck::DoRunScript(const std::string& script) {
    const std::string full = fs::absolute(script).string();
    return RunCaptured(Format(
        "powershell.exe -command Start-Process powerShell -ArgumentList \"%s\" -verb RunAs", full));
}

std::string DriverCheck::RunWinApp(const std::string& application) {
    RunCaptured(application);
    return {};
}

// The two script paths are relative to the current directory.
std::string DriverCheck::RepairAdvice(DriverState state) const {
    if (DriverInstalled(state)) return "The driver is installed.\n";
    return "Run .\\usb\\RepairUsbDrivers.ps1 as administrator (with internet access), or\n"
           ".\\usb\\ReinstallUsbDrivers.ps1 (without).\n";
}

#endif

}  // namespace vizmo
