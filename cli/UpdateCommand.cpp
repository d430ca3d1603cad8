// "firmware check-update": the window's update check without a window.

#include <filesystem>
#include <ostream>
#include <string>

#include "app/Configuration.h"
#include "app/FirmwareUpdate.h"
#include "app/UpdateServer.h"
#include "cli/FirmwareCommands.h"

namespace vizmo::cli {

namespace {

namespace fs = std::filesystem;

// Names the source of an update text; texts from any other source are printed without a caption.
const char* Caption(UpdateText where) {
    switch (where) {
        case UpdateText::LocalLogger:
            return "QLT firmware: ";
        case UpdateText::WebLogger:
            return "QLT fw on Web: ";
        case UpdateText::WebAdapter:
            return "JRN fw on Web: ";
        default:
            return "";
    }
}

}  // namespace

int CheckUpdateCommand(CommandContext& context) {
    if (!context.args().empty()) throw UsageError("'firmware check-update' takes no arguments");
    const Configuration& ini = context.Config();
    UpdateSetup setup;
    setup.baseUrl = UpdateBaseUrl(ini.UpdateUrl);
    setup.downloadFolder = ini.ProgramFolder();
    setup.programFolder = ini.ProgramFolder();
    setup.loggerFiles = {ini.ThirdGenerationFirmware, ini.LoggerFirmware};
    // The NbIot firmware file is checked only when F97 is set.
    if (ini.F97) setup.loggerFiles.push_back(ini.NbIotFirmware);
    setup.passPhrase = ini.FirmwarePassPhrase;
    std::error_code ec;
    // With the error_code overload a failure sets ec and yields an empty path instead of throwing.
    setup.workingFolder = fs::current_path(ec);
    setup.localAdapterFirmware =
        LocalAdapterFirmware(ini.ProgramFolder(), setup.workingFolder, setup.passPhrase);

    // The window shows some texts twice (message line and memo); here each
    // is printed once.
    std::string last;
    // Skips a line only when it repeats the one printed just before it; empty lines are always
    // printed.
    const UpdateReport report = [&](UpdateText where, const std::string& text) {
        const std::string line = Caption(where) + text;
        if (line == last && !line.empty()) return;
        last = line;
        context.out() << line << "\n";
    };
    context.out() << "Update server: " << setup.baseUrl << "\n";
    // Exits with kExitOk only when CheckFirmwareUpdates returns true. An exception from the
    // fetcher or the check is printed and gives kExitFailed.
    try {
        const auto fetcher = MakeHttpFetcher(HttpFetchOptions::FromEnvironment());
        return CheckFirmwareUpdates(setup, *fetcher, report) ? kExitOk : kExitFailed;
    } catch (const std::exception& e) {
        context.err() << "vizmo-cli: " << e.what() << "\n";
        return kExitFailed;
    }
}

}  // namespace vizmo::cli
