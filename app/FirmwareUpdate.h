#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/LoggerFirmwareFile.h"

// The update check: the logger firmware files and the adapter firmware
// container the program holds, against those on the update server.
//
// Nothing fetched is used unverified. A logger firmware file replaces the
// local one only when it reads as a firmware file (header line, every line
// fits a frame) of the same logger hardware; a container only when it
// decrypts with the configured pass phrase, every record passes its check
// and it holds firmware for the adapter's hardware. Every download lands in
// "t.tmp" first, is written through to the disk, checked, and then renamed
// over the file it replaces, so a broken or refused download leaves the
// local file as it was.

namespace vizmo {

class UpdateFetcher;

// What the check shows, and where: the window puts each into its control,
// the command line prints them.
enum class UpdateText {
    Message,      // the progress line under the firmware labels
    Memo,         // a line of the Info tab's memo (empty: an empty line)
    MainMessage,  // the big message of the Info tab
    LocalLogger,  // "QLT firmware:"
    WebLogger,    // "QLT fw on Web:"
    WebAdapter,   // "JRN fw on Web:"
};
using UpdateReport = std::function<void(UpdateText where, const std::string& text)>;

// The folder the downloaded firmware can not be put into.
class UpdateFolderError : public std::runtime_error {
  public:
    explicit UpdateFolderError(const std::string& message) : std::runtime_error(message) {}
};

struct UpdateSetup {
    // Where files are fetched from, ending with "/".
    std::string baseUrl;
    // Downloads go to "t.tmp" and, when taken, to "fw/<name>" here.
    std::filesystem::path downloadFolder;
    // Relative firmware names are taken here first (a trailing separator
    // or not), then in the working folder.
    std::string programFolder;
    // The logger firmware files to check, in order (configured names).
    std::vector<std::string> loggerFiles;
    // The key of the adapter firmware containers; without it no container
    // can be verified, so none is taken.
    std::string passPhrase;
    // The newest adapter firmware the program holds (-1: none).
    int localAdapterFirmware = -1;
    // A stale "fw/vizmo.tau" here would be read before the new one; it is
    // removed once the new one is in place. Empty: none.
    std::filesystem::path workingFolder;
};

// The newest adapter firmware in the container the program reads
// ("fw/vizmo.tau" in the working folder, else in the program folder); -1
// when there is none or it cannot be verified with `passPhrase`.
int LocalAdapterFirmware(const std::filesystem::path& programFolder,
                         const std::filesystem::path& workingFolder, const std::string& passPhrase);

// The logger firmware file a configured name stands for.
std::string LocalLoggerFirmwarePath(const std::string& name, const std::string& programFolder);

// The header of a local logger firmware file (invalid when it is missing),
// and the text "QLT firmware:" shows for it: "%d.%d", or
// "File %s doesnt exists".
LoggerFirmwareHeader ShowLocalFirmware(const std::string& name, const std::string& programFolder,
                                       const UpdateReport& report);

// Fetches `name` and keeps it when it is newer than `local`. False when it
// could not be fetched or was refused.
bool UpdateFirmwareFile(const UpdateSetup& setup, UpdateFetcher& fetcher,
                        const LoggerFirmwareHeader& local, const std::string& name,
                        const UpdateReport& report);

// Every logger firmware file, then the adapter container; stops at the first
// failure. True when every file was checked. Throws UpdateFolderError when
// the firmware folder cannot be made, std::filesystem::filesystem_error when
// a file cannot be renamed.
bool CheckFirmwareUpdates(const UpdateSetup& setup, UpdateFetcher& fetcher,
                          const UpdateReport& report);

// What the program-update description ("proj2.INF") announces: an INI text
// with the keys Version, Date, Notes and Address (any section, any case).
struct ProgramUpdateNote {
    std::string version;
    std::string date;
    std::string notes;
    std::string address;  // empty unless it is an address the program may open
};

// Fetches and reads the description. False with `error` when it could not be
// fetched or announces no version.
bool FetchProgramUpdateNote(const std::string& baseUrl, UpdateFetcher& fetcher,
                            ProgramUpdateNote& note, std::string& error);

// True when dotted version `announced` is above `running` ("1.10" > "1.9").
bool NewerProgramVersion(const std::string& announced, const std::string& running);

}  // namespace vizmo
