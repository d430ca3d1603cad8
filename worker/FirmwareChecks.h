#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "link/FlashResult.h"
#include "protocol/Enums.h"
#include "protocol/Records.h"
#include "worker/WorkerFeatures.h"

// When the worker flashes the adapter and the logger, from which file
// and which version, and what it reports while doing so.
//
// Adapter firmware comes from the encrypted container (program folder +
// "fw/vizmo.tau"), decrypted with the pass phrase of the worker's settings.
// Logger firmware is a text file whose first line announces its version
// ("TUPO*54.02.60;note": hardware, major, minor).
//
// Nothing is flashed from a file that cannot be verified whole first, and an
// adapter is only ever given the firmware of its own hardware.

namespace vizmo {

class WorkerContext;

// The only adapter hardware whose firmware the worker keeps current.
inline constexpr uint8_t kAdapterHardware = 209;
// Adapter 209 firmware below this cannot be used, current or not.
inline constexpr uint8_t kAdapterFirmwareUsable = 37;

// A firmware file that should be there is not.
class FirmwareFileError : public std::runtime_error {
  public:
    explicit FirmwareFileError(const std::string& message) : std::runtime_error(message) {}
};

// Whether the logger firmware `file` should replace what the `logger` runs.
// Only when the file's major version is at least the logger's and its minor
// is higher; then when it is more than 9 minor steps newer, or its minor
// version ends in 0. (2.45 -> 2.47 no, -> 2.50 yes, -> 2.56 yes; 1.50 -> 2.10
// no.)
bool IsNewerFirmware(const FirmwareInfo& file, const FirmwareInfo& logger);

// Where a firmware file name points: a relative name in `programFolder`
// (which ends with a separator), or, when it is not there, where it is
// relative to the working folder. A missing file gives the program-folder
// name.
std::string ResolveFirmwareFile(const std::string& name, const std::string& programFolder);

// The header line of a logger firmware file into Hw, Fw, Sub, Note,
// Result (false when "TUP" is missing or a version is no number) and
// FirmwareFile. Throws FirmwareFileError "File path: %s doesnt exists" when
// the file is not there.
FirmwareInfo ReadFirmwareFileHeader(const std::string& file);

// What an adapter firmware container offers one adapter hardware.
struct AdapterContainerCheck {
    // The highest firmware of that hardware that has words to write; 0 when
    // the container holds none, -1 when it cannot be used at all.
    int newest = -1;
    // Why it cannot be used (empty when it can): unreadable, no pass phrase,
    // not decryptable, a record failing its check. Never holds the phrase.
    std::string problem;
};

// Decrypts and checks the whole container; touches no link.
AdapterContainerCheck InspectAdapterContainer(const std::string& file,
                                              const std::string& passPhrase, uint8_t hardware);

// ---- With a worker. Unless said otherwise, worker thread only (or before
// Start).

// The newest adapter firmware for `hardware` in the container `file`; -1
// without a link, without the file, and for a container that cannot be
// decrypted or verified (it offers nothing that could be flashed). Touches
// neither the link nor the worker's records, so the window may call it from
// its own thread at any time.
int NewestAdapterFirmware(WorkerContext& thr, const std::string& file, uint8_t hardware);

// Reads the adapter's versions and flashes the newest firmware of the
// container when the adapter's is older, or always with `force`. Holds
// AdapterFirmwareLock() from the version read to the end.
//   fwNone           the link is stopped or gone, or the adapter told no versions
//   fwFileNotExists  no container file
//   fwActual         nothing to do: current, or flashing skipped with a message
//                    (container unusable, adapter of other hardware)
//   fwFlashedOK      flashed and committed
//   fwFlashError     the flash failed, or a forced flash could not be done
FirmwareState CheckAdapterFirmware(WorkerContext& thr, bool force);

// The same check, reporting the same, ending with how far it got:
//   VerifyFile/NoLink, VerifyFile/NoFile    as fwNone, fwFileNotExists
//   CheckVersion/NoAnswer                   no versions told (fwNone)
//   CheckVersion/Current                    nothing to do
//   CheckVersion/OtherHardware, /FileUnusable, /NothingToWrite
//                                           refused before anything reached the
//                                           adapter (fwActual, forced fwFlashError)
//   EnterBootLoader .. Commit               the link's flash failed there
//   ReadBack/NoAnswer, /WrongVersion        the commit is not borne out
//   ReadBack/Flashed                        flashed, committed and running
// A refusal's text is the message that was posted for it.
FlashResult UpdateAdapterFirmware(WorkerContext& thr, bool force);

// What the loops make of a flash's result (CheckAdapterFirmware and
// CheckAndFlashLogger return it). A flash refused in its version check, for
// anything but Current, left the device as it was: it failed only when it
// was `forced`.
FirmwareState FirmwareStateOf(const FlashResult& result, bool forced);

// Checks the logger that sent `identityAnswer` against the firmware `file`
// and, when it should have it and `flash` is on, flashes it. fwActual when
// nothing was flashed. Throws FirmwareFileError when the file is missing.
FirmwareState CheckAndFlashLogger(WorkerContext& thr, const std::string& identityAnswer, bool flash,
                                  const std::string& file);

// The same check, reporting the same, ending with VerifyFile/NoLink,
// CheckVersion/Current (nothing flashed), the link's VerifyFile or Write
// failure, or Write/Flashed. A failure's text is what was said about it after
// the flash was announced ("...; Flash QLT error"), or "Flash QLT error" when
// nothing was. Throws as CheckAndFlashLogger does.
FlashResult UpdateLoggerFirmware(WorkerContext& thr, const std::string& identityAnswer, bool flash,
                                 const std::string& file);

// The burn loop's logger check: two identity reads, then CheckAndFlashLogger
// with LoggerFirmware. True when the logger runs the current firmware after it.
bool DoCheckLoggerFirmware(WorkerContext& thr);

// Flashes the logger with `file` whatever it runs. Throws FirmwareFileError
// "File from folder %s doesnt exist" when the file is missing. From the
// window's thread only while the worker is not started, or paused (Stop on
// and IsPaused()): the link is the worker's.
bool FlashLoggerFirmware(WorkerContext& thr, const std::string& file);
// The same, ending with the link's result; a failure's text is what the link
// said, or "Flash QLT error" when it said nothing.
FlashResult FlashLoggerFile(WorkerContext& thr, const std::string& file);

// The checks above as the session loop calls them.
std::shared_ptr<FirmwareOps> WorkerFirmwareOps();

}  // namespace vizmo
