#include "cli/ViewerCommands.h"

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "app/IniLoad.h"
#include "base/FormatSettings.h"
#include "store/Tdmd.h"
#include "viewer/DataFileList.h"

namespace vizmo::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = "vizmo-cli";

// The one folder argument; a relative one is taken from the working folder,
// as every command-line user expects.
fs::path FolderArgument(const CommandContext& context, const std::string& command) {
    const std::vector<std::string>& args = context.args();
    if (args.empty()) throw UsageError("'" + command + "' needs a folder");
    if (args.size() > 1)
        throw UsageError("'" + command + "' takes one folder, not also '" + args[1] + "'");
    return ResolveDataFolder(args[0], fs::current_path());
}

// Runs `body`, naming the file it was busy with when it fails: one file a
// listing cannot read stops it, and the user needs to know which.
template <class Body>
int ReportingFile(CommandContext& context, const std::string& folderText, Body&& body) {
    std::string current;
    try {
        return body(current);
    } catch (const UsageError&) {
        throw;
    } catch (const std::exception& e) {
        context.err() << kProgram << ": ";
        if (!current.empty()) context.err() << current << ": ";
        context.err() << e.what();
        if (current.empty()) context.err() << " (" << folderText << ")";
        context.err() << "\n";
        return 1;
    }
}

void PrintTable(std::ostream& out, const std::vector<TDataFileNode>& nodes) {
    constexpr std::array kColumns = {
        TFileColumn::serial, TFileColumn::count,   TFileColumn::filename, TFileColumn::dataFrom,
        TFileColumn::dataTo, TFileColumn::created, TFileColumn::devId};
    std::vector<std::vector<std::string>> rows;
    rows.emplace_back();
    for (TFileColumn c : kColumns) rows.back().emplace_back(FileColumnCaption(c));
    for (const TDataFileNode& node : nodes) {
        rows.emplace_back();
        for (TFileColumn c : kColumns) rows.back().push_back(FileListCellText(node, c));
    }
    std::array<std::size_t, kColumns.size()> width{};
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            // Numbers right-aligned, texts left-aligned.
            const std::string pad(width[c] - row[c].size(), ' ');
            line += kColumns[c] == TFileColumn::count ? pad + row[c] : row[c] + pad;
            if (c + 1 < row.size()) line += "  ";
        }
        line.erase(line.find_last_not_of(' ') + 1);
        out << line << "\n";
    }
}

int FilesCommand(CommandContext& context) {
    const std::string folderText = context.args().empty() ? "" : context.args()[0];
    return ReportingFile(context, folderText, [&](std::string& current) {
        const fs::path folder = FolderArgument(context, "files");
        const std::vector<TDataFileNode> nodes = ListDataFiles(
            folder, [&](std::int32_t, std::int32_t, const std::string& name) { current = name; });
        current.clear();
        context.out() << "Data files in " << folder.string() << "\n";
        if (nodes.empty()) {
            context.out() << "(none)\n";
            return 0;
        }
        PrintTable(context.out(), nodes);
        context.out() << nodes.size() << (nodes.size() == 1 ? " file\n" : " files\n");
        return 0;
    });
}

int ConvertCommand(CommandContext& context) {
    const std::string folderText = context.args().empty() ? "" : context.args()[0];
    return ReportingFile(context, folderText, [&](std::string& current) {
        const fs::path folder = FolderArgument(context, "convert");
        const TIniLoad& ini = context.Config();
        // The separators the viewer works with, then the data file settings.
        SetDateSeparator('.');
        SetTimeSeparator(':');
        Tdmd store;
        store.SetDateTimeFormat(ini.DateTimeFormat);
        store.SetFloatSeparator(ini.FloatSeparator);
        context.out() << "Converting the data files in " << folder.string() << " to \""
                      << ini.DateTimeFormat << "\" with decimal separator '" << DecimalSeparator()
                      << "'\n";
        const std::vector<fs::path> written = ConvertDataFiles(
            folder, store,
            [&](std::int32_t, std::int32_t, const std::string& name) { current = name; });
        current.clear();
        for (const fs::path& copy : written)
            context.out() << "  " << copy.filename().string() << "\n";
        context.out() << written.size() << (written.size() == 1 ? " copy" : " copies")
                      << " written\n";
        return 0;
    });
}

}  // namespace

void AddViewerCommands(CommandRegistry& commands) {
    commands.Add({"files", "list the data files of a folder with their summaries", FilesCommand});
    commands.Add({"convert",
                  "write a conv_ copy of each data file of a folder in the configured "
                  "date format",
                  ConvertCommand});
}

}  // namespace vizmo::cli
