/*
 * Checks each configured logger firmware file and then the adapter firmware container against the
 * copies on the update server, telling progress and results through the UpdateReport callback.
 * Download writes each fetch into one temporary file in the download folder and syncs it to the
 * disk. The caller then checks that file and either renames it into the firmware folder or removes
 * it. CheckFirmwareUpdates runs the logger files in order through UpdateFirmwareFile and then the
 * container through ContainerProblem, stopping at the first failure. The file also fetches and
 * parses the program update note and compares dotted version strings.
 */
#include "app/FirmwareUpdate.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/UpdateServer.h"
#include "base/NumberFormat.h"
#include "base/Paths.h"
#include "base/Strings.h"
#include "link/FirmwareContainer.h"
#include "worker/FirmwareChecks.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vizmo {

namespace {

namespace fs = std::filesystem;

// Every download shares this one name, so each fetch must be checked and moved or removed before
// the next begins.
constexpr const char* kDownloadName = "t.tmp";
constexpr const char* kContainerName = "vizmo.tau";

// Only the low byte is shown: 0x1A3 is written as the two hex digits of 0xA3.
std::string Hex2(int value) {
    return IntToHex(static_cast<uint64_t>(value & 0xFF), 2);
}

void MakeFolder(const fs::path& folder) {
    std::error_code ec;
    // The error is ignored here because the is_directory test decides: an existing folder passes
    // and anything else throws.
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec))
        throw UpdateFolderError(Format("Cannot create directory %s", folder.string()));
}

// The bytes on the disk before anything is renamed over a good file: after a
// power cut the new name holds either the old file or the whole new one.
bool WriteThrough(const fs::path& file, const std::string& bytes) {
    std::FILE* out = std::fopen(file.string().c_str(), "wb");
    if (out == nullptr) return false;
    // Each step runs even after an earlier one failed, so the file is always closed; fflush moves
    // stdio's buffer to the system and the sync then asks for it on the disk.
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    ok = std::fflush(out) == 0 && ok;
#ifdef _WIN32
    ok = _commit(_fileno(out)) == 0 && ok;
#else
    ok = fsync(fileno(out)) == 0 && ok;
#endif
    ok = std::fclose(out) == 0 && ok;
    return ok;
}

void RemoveQuietly(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);
}

// Fetches `name` into t.tmp. False, with the failure shown, when it could not.
bool Download(const UpdateSetup& setup, UpdateFetcher& fetcher, const std::string& name,
              const UpdateReport& report, bool toMessage) {
    // MakeFolder can throw UpdateFolderError out of Download.
    MakeFolder(setup.downloadFolder);
    const fs::path tmp = setup.downloadFolder / kDownloadName;
    // A leftover t.tmp from an earlier run is removed first.
    RemoveQuietly(tmp);
    std::string body, error;
    bool ok = fetcher.Fetch(setup.baseUrl + name, body, error);
    if (ok && !WriteThrough(tmp, body)) {
        error = Format("%s cannot be written", tmp.string());
        // A partly written file is not left behind for a caller to read.
        RemoveQuietly(tmp);
        ok = false;
    }
    if (ok) return true;
    const std::string text = Format("Cannot download %s from web", name);
    // Only the container download also sets the progress line; every failure reaches the main
    // message and the memo, with the fetcher's own error on a second memo line.
    if (toMessage) report(UpdateText::Message, text);
    report(UpdateText::MainMessage, text);
    report(UpdateText::Memo, text);
    report(UpdateText::Memo, error);
    return false;
}

// Why a downloaded container must not be taken; empty when it may.
std::string ContainerProblem(const fs::path& file, const std::string& passPhrase,
                             AdapterContainerCheck& check) {
    // `check` is filled even when a problem is returned; callers read check.newest only when the
    // result is empty.
    check = InspectAdapterContainer(file.string(), passPhrase, kAdapterHardware);
    if (!check.problem.empty()) return check.problem;
    // The container format ignores a cut record at the end, so a download cut
    // short inside a record would still decrypt; whole records only.
    std::error_code ec;
    // Example: with header size H and record size R, a file of H + 2R + 5 bytes leaves a remainder
    // of 5 and is refused.
    const auto size = fs::file_size(file, ec);
    if (ec || size < kContainerHeaderSize ||
        (size - kContainerHeaderSize) % kFirmwareRecordSize != 0)
        return Format("%s is cut short", file.filename().string());
    if (check.newest <= 0)
        return Format("it holds no firmware for adapter hardware $%s", Hex2(kAdapterHardware));
    return {};
}

// Lines that are blank, comments, section headers or have no '=' are skipped. Keys match in any
// case, and a later key overwrites an earlier one whatever its section. True only when a Version
// was found.
bool ParseNote(const std::string& text, ProgramUpdateNote& note) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '[') continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        if (SameText(key, "Version"))
            note.version = value;
        else if (SameText(key, "Date"))
            note.date = value;
        else if (SameText(key, "Notes"))
            note.notes = value;
        else if (SameText(key, "Address"))
            note.address = UpdateUrlAllowed(value) ? value : std::string();
    }
    return !note.version.empty();
}

}  // namespace

int LocalAdapterFirmware(const fs::path& programFolder, const fs::path& workingFolder,
                         const std::string& passPhrase) {
    std::error_code ec;
    fs::path container = AdapterContainerPath(workingFolder);
    // The working folder's container is preferred; if it exists but fails inspection, -1 is
    // returned without trying the program folder.
    if (workingFolder.empty() || !fs::is_regular_file(container, ec))
        container = AdapterContainerPath(programFolder);
    if (!fs::is_regular_file(container, ec)) return -1;
    const AdapterContainerCheck check =
        InspectAdapterContainer(container.string(), passPhrase, kAdapterHardware);
    return check.problem.empty() ? check.newest : -1;
}

std::string LocalLoggerFirmwarePath(const std::string& name, const std::string& programFolder) {
    return ResolveFirmwareFile(name, programFolder);
}

LoggerFirmwareHeader ShowLocalFirmware(const std::string& name, const std::string& programFolder,
                                       const UpdateReport& report) {
    const std::string path = LocalLoggerFirmwarePath(name, programFolder);
    std::error_code ec;
    // A missing file is reported and a value-initialised header is returned.
    if (path.empty() || !fs::is_regular_file(path, ec)) {
        report(UpdateText::LocalLogger, Format("File %s doesnt exists", path));
        return {};
    }
    const LoggerFirmwareHeader header = ReadLoggerFirmwareFile(path).header;
    report(UpdateText::LocalLogger, Format("%d.%d", int(header.fw), int(header.sub)));
    return header;
}

bool UpdateFirmwareFile(const UpdateSetup& setup, UpdateFetcher& fetcher,
                        const LoggerFirmwareHeader& local, const std::string& name,
                        const UpdateReport& report) {
    const std::string downloading = Format("Downloading %s from HTTP", name);
    report(UpdateText::Message, downloading);
    report(UpdateText::Memo, downloading);
    if (!Download(setup, fetcher, name, report, false)) return false;

    const fs::path tmp = setup.downloadFolder / kDownloadName;
    const LoggerFirmwareFile web = ReadLoggerFirmwareFile(tmp);
    std::string problem = web.problem;
    // With no valid local header, a web file of any logger hardware is accepted.
    if (problem.empty() && local.valid && web.header.hw != local.hw)
        problem = Format("it is firmware for logger hardware %d, not %d", int(web.header.hw),
                         int(local.hw));
    if (!problem.empty()) {
        RemoveQuietly(tmp);
        const std::string text = Format("Refused %s from web: %s", name, problem);
        report(UpdateText::WebLogger, text);
        report(UpdateText::Memo, text);
        return false;
    }
    report(UpdateText::WebLogger, Format("%d.%d", int(web.header.fw), int(web.header.sub)));
    // Firmware number first, sub number on a tie: local 3.9 against web 4.0 is older; local 4.2
    // against web 4.2 is not, and the download is dropped.
    const bool older =
        local.fw < web.header.fw || (local.fw == web.header.fw && local.sub < web.header.sub);
    std::string text;
    if (older) {
        const fs::path folder = setup.downloadFolder / kFirmwareFolder;
        MakeFolder(folder);
        // fs::rename replaces a file of that name and throws filesystem_error when it cannot.
        fs::rename(tmp, folder / name);
        text = Format("Upgraded %s to %d.%d", name, int(web.header.fw), int(web.header.sub));
    } else {
        RemoveQuietly(tmp);
        text = Format("local fw %s (%d.%d) is actual (web %d.%d) ", name, int(local.fw),
                      int(local.sub), int(web.header.fw), int(web.header.sub));
    }
    report(UpdateText::WebLogger, text);
    report(UpdateText::Memo, text);
    // An empty memo line closes this file's block of lines.
    report(UpdateText::Memo, "");
    return true;
}

bool CheckFirmwareUpdates(const UpdateSetup& setup, UpdateFetcher& fetcher,
                          const UpdateReport& report) {
    report(UpdateText::Message, "Checking local versions");
    for (const std::string& configured : setup.loggerFiles) {
        const LoggerFirmwareHeader local =
            ShowLocalFirmware(configured, setup.programFolder, report);
        // The local file is found by the configured name, which may carry a folder; the server and
        // the fw folder use its file name alone, so "sub/a.hex" is fetched as baseUrl + "a.hex".
        const std::string name = fs::path(configured).filename().string();
        // A failed logger file ends the whole check, so the container is not looked at.
        if (!UpdateFirmwareFile(setup, fetcher, local, name, report)) {
            report(UpdateText::WebLogger, Format("Cannot find %s fw on web", name));
            return false;
        }
    }

    report(UpdateText::Message, Format("Downloading %s from FTP", kContainerName));
    if (!Download(setup, fetcher, kContainerName, report, true)) return false;
    const fs::path tmp = setup.downloadFolder / kDownloadName;
    AdapterContainerCheck check;
    const std::string problem = ContainerProblem(tmp, setup.passPhrase, check);
    if (!problem.empty()) {
        RemoveQuietly(tmp);
        const std::string text = Format("Refused %s from web: %s", kContainerName, problem);
        report(UpdateText::WebAdapter, text);
        report(UpdateText::Memo, text);
        return false;
    }
    const int newest = check.newest;
    // localAdapterFirmware is -1 when the program holds none, so any container that passed its
    // checks, whose newest is above 0, is taken.
    if (setup.localAdapterFirmware < newest) {
        const fs::path folder = setup.downloadFolder / kFirmwareFolder;
        MakeFolder(folder);
        std::error_code ec;
        if (!fs::is_regular_file(tmp, ec)) {
            report(UpdateText::WebAdapter, Format("File %s doesn't exists", tmp.string()));
            return false;
        }
        const fs::path target = folder / kContainerName;
        fs::rename(tmp, target);
        // A container left in the working folder's fw folder is removed unless it is the very file
        // just written, as when the working folder is the download folder.
        if (!setup.workingFolder.empty()) {
            const fs::path stale = setup.workingFolder / kFirmwareFolder / kContainerName;
            if (fs::is_regular_file(stale, ec) && !fs::equivalent(stale, target, ec))
                RemoveQuietly(stale);
        }
        report(UpdateText::WebAdapter,
               Format("Upgraded to $%s.$%s", Hex2(kAdapterHardware), Hex2(newest)));
    } else {
        RemoveQuietly(tmp);
        report(UpdateText::WebAdapter,
               Format("Already have $%s.$%s or better", Hex2(kAdapterHardware), Hex2(newest)));
    }
    report(UpdateText::Message, "Finished !");
    return true;
}

bool FetchProgramUpdateNote(const std::string& baseUrl, UpdateFetcher& fetcher,
                            ProgramUpdateNote& note, std::string& error) {
    // The note is reset first, so a failed fetch leaves it empty.
    note = {};
    std::string body;
    if (!fetcher.Fetch(baseUrl + "proj2.INF", body, error)) return false;
    if (!ParseNote(body, note)) {
        error = "proj2.INF announces no version";
        return false;
    }
    return true;
}

// Compares the parts numerically in turn, a missing part counting as 0: "1.10" against "1.9" gives
// 10 > 9, true. "1.0" against "1" is equal, false. A part without leading digits reads as 0.
bool NewerProgramVersion(const std::string& announced, const std::string& running) {
    std::istringstream a(announced), r(running);
    for (;;) {
        std::string x, y;
        const bool moreA = static_cast<bool>(std::getline(a, x, '.'));
        const bool moreR = static_cast<bool>(std::getline(r, y, '.'));
        if (!moreA && !moreR) return false;
        const long vx = moreA ? std::strtol(x.c_str(), nullptr, 10) : 0;
        const long vy = moreR ? std::strtol(y.c_str(), nullptr, 10) : 0;
        if (vx != vy) return vx > vy;
    }
}

}  // namespace vizmo
