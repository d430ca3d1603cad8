#include "Paths.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include "base/WindowsHeaders.h"
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace vizmo {

namespace {

constexpr const char* kHomeOverride = "VIZMO_HOME";
constexpr const char* kFolderName = "vizmo";

// A name no other process or thread picks at the same moment: the process id
// keeps processes apart, the counter keeps threads apart, and the random part
// covers a file left behind by a crashed run with a recycled process id.
std::string UniqueProbeName() {
    static std::atomic<unsigned> counter{0};
    static const unsigned long long seed = std::random_device{}();
#ifdef _WIN32
    const unsigned long pid = GetCurrentProcessId();
#else
    const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
    return ".vizmo-probe-" + std::to_string(pid) + "-" + std::to_string(counter++) + "-" +
           std::to_string(seed);
}

// Creates `file` only if it does not exist yet, and removes it again.
// Returns false when the file exists already (try another name) or cannot be
// created; `exists` tells the two apart.
bool CreateAndRemove(const fs::path& file, bool& exists) {
    exists = false;
#ifdef _WIN32
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        exists = GetLastError() == ERROR_FILE_EXISTS;
        return false;
    }
    CloseHandle(h);
    return true;
#else
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        exists = errno == EEXIST;
        return false;
    }
    ::close(fd);
    ::unlink(file.c_str());
    return true;
#endif
}

fs::path Absolute(const fs::path& p) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    return ec ? p : abs;
}

// Creating may fail (no permission, a file in the way); the caller then gets
// the path anyway and the first write reports the real reason.
void CreateFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
}

fs::path Home(const PathEnvironment& env) {
#ifdef _WIN32
    fs::path home = env.lookup("USERPROFILE");
#else
    fs::path home = env.lookup("HOME");
#endif
    if (home.empty()) throw std::runtime_error("Cannot determine the user's home folder");
    return home;
}

fs::path UserDataFolder(const PathEnvironment& env) {
#ifdef _WIN32
    fs::path base = env.lookup("LOCALAPPDATA");
    if (base.empty()) base = Home(env) / "AppData" / "Local";
#else
    fs::path base = env.lookup("XDG_DATA_HOME");
    if (base.empty()) base = Home(env) / ".local" / "share";
#endif
    return base / kFolderName;
}

fs::path UserConfigFolder(const PathEnvironment& env) {
#ifdef _WIN32
    fs::path base = env.lookup("APPDATA");
    if (base.empty()) base = Home(env) / "AppData" / "Roaming";
#else
    fs::path base = env.lookup("XDG_CONFIG_HOME");
    if (base.empty()) base = Home(env) / ".config";
#endif
    return base / kFolderName;
}

bool ExecutableFolderWritable(const PathEnvironment& env) {
    return !env.executableFolder.empty() && !InstalledDataFolder(env).has_value() &&
           env.isWritable(env.executableFolder);
}

fs::path LookupVariable(const std::string& name) {
#ifdef _WIN32
    // The wide call, so folders with names outside the ANSI code page survive.
    const std::wstring wname(name.begin(), name.end());
    const wchar_t* value = _wgetenv(wname.c_str());
    return (value && *value) ? fs::path(value) : fs::path();
#else
    const char* value = std::getenv(name.c_str());
    if (value && *value) return fs::path(value);
    if (name == "HOME") {
        // Services and some cron set-ups run without HOME; the user database
        // still knows where the home folder is.
        std::vector<char> buffer(16384);
        passwd pw{};
        passwd* found = nullptr;
        if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
            found->pw_dir && *found->pw_dir)
            return fs::path(found->pw_dir);
    }
    return {};
#endif
}

}  // namespace

fs::path ExecutablePath() {
#ifdef _WIN32
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        // A full buffer means the name may have been cut short: try a larger one.
        if (n < buffer.size()) {
            buffer.resize(n);
            return fs::path(buffer);
        }
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
#else
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
#endif
}

fs::path ExecutableFolder() {
    return ExecutablePath().parent_path();
}

bool IsWritableFolder(const fs::path& folder) {
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) return false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        bool exists = false;
        if (CreateAndRemove(folder / UniqueProbeName(), exists)) return true;
        if (!exists) return false;
    }
    return false;
}

PathEnvironment CurrentPathEnvironment() {
    return PathEnvironment{LookupVariable, ExecutableFolder(), IsWritableFolder};
}

fs::path ProgramFolder() {
    return ProgramFolder(CurrentPathEnvironment());
}

fs::path ProgramFolder(const PathEnvironment& env) {
    fs::path folder = env.lookup(kHomeOverride);
    if (!folder.empty()) {
        folder = Absolute(folder);
    } else if (ExecutableFolderWritable(env)) {
        return env.executableFolder;
    } else {
        folder = UserDataFolder(env);
    }
    CreateFolder(folder);
    return folder;
}

fs::path ConfigFilePath(std::string_view programName) {
    return ConfigFilePath(programName, CurrentPathEnvironment());
}

fs::path ConfigFilePath(std::string_view programName, const PathEnvironment& env) {
    const std::string ownName = std::string(programName) + ".ini";
    fs::path folder = env.lookup(kHomeOverride);
    if (!folder.empty()) {
        folder = Absolute(folder);
        CreateFolder(folder);
        return folder / ownName;
    }
    if (ExecutableFolderWritable(env)) return env.executableFolder / ownName;
    // The per-user file is shared by every program of the suite.
    folder = UserConfigFolder(env);
    CreateFolder(folder);
    return folder / "vizmo.ini";
}

std::optional<fs::path> InstalledDataFolder() {
    return InstalledDataFolder(CurrentPathEnvironment());
}

std::optional<fs::path> InstalledDataFolder(const PathEnvironment& env) {
    if (env.executableFolder.empty() || env.executableFolder.filename() != "bin") return {};
    fs::path shared = env.executableFolder.parent_path() / "share" / kFolderName;
    std::error_code ec;
    if (!fs::is_directory(shared, ec)) return {};
    return shared;
}

std::filesystem::path AdapterContainerPath(const std::filesystem::path& programFolder) {
    return programFolder / kFirmwareFolder / "vizmo.tau";
}

}  // namespace vizmo
