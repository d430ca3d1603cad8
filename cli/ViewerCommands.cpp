/*
 * Registers the "files" and "convert" commands. Each takes exactly one data folder, resolved
 * against the working folder. Each runs its work inside ReportingFile, whose progress callback
 * keeps the name of the file being processed, so a failure that stops the command names that file.
 * "files" prints an aligned table of file summaries; "convert" writes copies and reports each
 * failed file on the error stream.
 */
#include "cli/ViewerCommands.h"

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "app/Configuration.h"
#include "base/FormatSettings.h"
#include "store/DataStore.h"
#include "viewer/DataFileList.h"

namespace vizmo::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = "vizmo-cli";

// The one folder argument; a relative one is taken from the working folder,
// as every command-line user expects.
fs::path FolderArgument(const CommandContext& context, const std::string& command) {
    // No argument and a second argument are both usage errors, thrown as UsageError.
    const std::vector<std::string>& args = context.args();
    if (args.empty()) throw UsageError("'" + command + "' needs a folder");
    if (args.size() > 1)
        throw UsageError("'" + command + "' takes one folder, not also '" + args[1] + "'");
    return ResolveDataFolder(args[0], fs::current_path());
}

// Runs `body`, naming the file it was busy with when it fails. Files that
// cannot be read are reported by the listing itself; what ends up here stops
// the whole command (a folder that cannot be read), and the user still needs
// to know where it happened.
template <class Body>
int ReportingFile(CommandContext& context, const std::string& folderText, Body&& body) {
    // `body` keeps `current` up to date through the listing's progress callback and clears it when
    // the listing is done.
    std::string current;
    try {
        return body(current);
    } catch (const UsageError&) {
        // Usage errors go on to the caller unchanged. Any other exception is printed as
        // "vizmo-cli: file: message", or "vizmo-cli: message (folder)" when no file was current,
        // and gives exit code 1.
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

// The first row holds the column captions. Every column is as wide as its longest cell, captions
// included.
void PrintTable(std::ostream& out, const std::vector<DataFileNode>& nodes) {
    constexpr std::array kColumns = {FileColumn::serial,   FileColumn::count,  FileColumn::filename,
                                     FileColumn::dataFrom, FileColumn::dataTo, FileColumn::created,
                                     FileColumn::devId};
    // A file that could not be read has only its serial and name; its error
    // takes the place of the columns it has no values for.
    constexpr std::size_t kColumnsOfAnError = 3;
    struct Row {
        std::vector<std::string> cells;
        std::string error;
    };
    std::vector<Row> rows;
    rows.emplace_back();
    for (FileColumn c : kColumns) rows.back().cells.emplace_back(FileColumnCaption(c));
    for (const DataFileNode& node : nodes) {
        Row row;
        // A node with an error fills only serial, count and file name, with count blank; its error
        // text follows the name.
        const std::size_t columns = node.error.empty() ? kColumns.size() : kColumnsOfAnError;
        for (std::size_t c = 0; c < columns; ++c) {
            const bool empty = !node.error.empty() && kColumns[c] == FileColumn::count;
            row.cells.push_back(empty ? std::string() : FileListCellText(node, kColumns[c]));
        }
        if (!node.error.empty()) row.error = "cannot be read: " + node.error;
        rows.push_back(std::move(row));
    }
    std::array<std::size_t, kColumns.size()> width{};
    for (const Row& row : rows)
        for (std::size_t c = 0; c < row.cells.size(); ++c)
            width[c] = std::max(width[c], row.cells[c].size());
    for (const Row& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.cells.size(); ++c) {
            // Numbers right-aligned, texts left-aligned.
            const std::string& cell = row.cells[c];
            // The count column is right-aligned, all others left-aligned.
            const std::string pad(width[c] - cell.size(), ' ');
            line += kColumns[c] == FileColumn::count ? pad + cell : cell + pad;
            if (c + 1 < row.cells.size()) line += "  ";
        }
        if (!row.error.empty()) line += "  " + row.error;
        // Trailing spaces are cut. A line of spaces only becomes empty, because npos plus one
        // wraps to 0.
        line.erase(line.find_last_not_of(' ') + 1);
        out << line << "\n";
    }
}

// Exits with 0 even when some files are unreadable; they are counted after the table.
int FilesCommand(CommandContext& context) {
    // The folder text is taken before the body runs, so an error can name the folder even though
    // the argument is checked only inside the body.
    const std::string folderText = context.args().empty() ? "" : context.args()[0];
    return ReportingFile(context, folderText, [&](std::string& current) {
        const fs::path folder = FolderArgument(context, "files");
        const std::vector<DataFileNode> nodes = ListDataFiles(
            folder, [&](std::int32_t, std::int32_t, const std::string& name) { current = name; });
        // Cleared after the listing, so a later failure is not put down to the last file read.
        current.clear();
        context.out() << "Data files in " << folder.string() << "\n";
        if (nodes.empty()) {
            context.out() << "(none)\n";
            return 0;
        }
        PrintTable(context.out(), nodes);
        const auto unreadable =
            std::count_if(nodes.begin(), nodes.end(),
                          [](const DataFileNode& node) { return !node.error.empty(); });
        context.out() << nodes.size() << (nodes.size() == 1 ? " file" : " files");
        if (unreadable > 0) context.out() << ", " << unreadable << " of them unreadable";
        context.out() << "\n";
        return 0;
    });
}

// Exits with 1 when any file failed to convert; the copies that were written are still listed
// first.
int ConvertCommand(CommandContext& context) {
    const std::string folderText = context.args().empty() ? "" : context.args()[0];
    return ReportingFile(context, folderText, [&](std::string& current) {
        const fs::path folder = FolderArgument(context, "convert");
        const Configuration& ini = context.Config();
        // The separators the viewer works with, then the data file settings.
        SetDateSeparator('.');
        SetTimeSeparator(':');
        // A DataStore of its own, set up only with the date-time format and float separator from
        // the configuration.
        DataStore store;
        store.SetDateTimeFormat(ini.DateTimeFormat);
        store.SetFloatSeparator(ini.FloatSeparator);
        context.out() << "Converting the data files in " << folder.string() << " to \""
                      << ini.DateTimeFormat << "\" with decimal separator '" << DecimalSeparator()
                      << "'\n";
        const ConvertOutcome outcome = ConvertDataFiles(
            folder, store,
            [&](std::int32_t, std::int32_t, const std::string& name) { current = name; });
        current.clear();
        for (const fs::path& copy : outcome.written)
            context.out() << "  " << copy.filename().string() << "\n";
        const std::size_t written = outcome.written.size();
        context.out() << written << (written == 1 ? " copy" : " copies") << " written\n";
        if (outcome.failed.empty()) return 0;
        // Each file that could not be converted, after the ones that were.
        for (const FileFailure& failure : outcome.failed)
            context.err() << kProgram << ": " << failure.fileName << ": " << failure.message
                          << "\n";
        const std::size_t failed = outcome.failed.size();
        context.err() << kProgram << ": " << failed << (failed == 1 ? " file" : " files")
                      << " not converted\n";
        return 1;
    });
}

}  // namespace

// Both commands take their arguments from CommandContext when run.
void AddViewerCommands(CommandRegistry& commands) {
    commands.Add({"files", "list the data files of a folder with their summaries", FilesCommand});
    commands.Add({"convert",
                  "write a conv_ copy of each data file of a folder in the configured "
                  "date format",
                  ConvertCommand});
}

}  // namespace vizmo::cli
