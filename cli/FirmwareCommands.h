#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/Commands.h"

namespace vizmo::cli {

// "firmware inspect FILE": an adapter firmware container's version table, or
// a logger firmware file's header.
// "firmware make-container --out FILE RECORDS...": an adapter firmware
// container from text files of records ("--out -": to standard output).
// "firmware flash-adapter [--force] [FILE]" and "firmware flash-logger FILE
// [--force]": flash the adapter, or the first logger on it (FirmwareFlash.cpp).
// The pass phrase of the containers is the configuration's, or --pass-phrase;
// it is never printed. A file that cannot be verified whole is refused before
// anything is sent to a device.
// Exit codes: 0 done (or nothing to flash), 1 a file that cannot be read or
// verified, 2 wrong usage, 3 no adapter, 4 no logger, 5 a flash refused or
// failed, 130 stopped by SIGINT or SIGTERM.
void AddFirmwareCommands(CommandRegistry& commands);

// ---- Shared by the firmware commands --------------------------------------

// The options of a firmware command, each allowed only where it means
// something.
struct FirmwareArgs {
    enum Option : unsigned { kPassPhrase = 1, kOut = 2, kForce = 4, kWait = 8 };

    std::vector<std::string> files;  // the words that are no option
    std::optional<std::string> passPhrase;
    std::string out;
    bool force = false;
    // How long to wait for the adapter and the logger, and the longest a
    // logger flash may go without a line taken.
    int waitSeconds = 10;
};

// Throws UsageError; a message never holds an option's value, so a pass
// phrase given wrongly is not echoed.
FirmwareArgs ParseFirmwareArgs(const std::string& command, const std::vector<std::string>& args,
                               unsigned allowed);

// --pass-phrase, or the configuration's. Empty (after saying so on the error
// stream) when neither gives one.
std::string FirmwarePassPhrase(CommandContext& context, const FirmwareArgs& args);

int FlashAdapterCommand(CommandContext& context);
// "firmware check-update": the logger firmware files and the adapter container
// against the update server's (UpdateCommand.cpp); 0 when every file was
// checked, 1 when one could not be fetched or was refused.
int CheckUpdateCommand(CommandContext& context);
int FlashLoggerCommand(CommandContext& context);

}  // namespace vizmo::cli
