/*
 * Provides the "stats" and "calibrate" commands. Each parses its words with ParseCommandArgs into
 * one data file and its known options, loads the file with LoadRecords, finds its output with
 * OutputPath, and writes through the context's writer before printing a one-line report. stats
 * feeds every record to an AvgCollector, which hands each closed slice to a sink that writes one
 * line at a time. calibrate picks a soil by name or id, sets the calibration that Calib() returns
 * from the file's counts, and recalculates the table's rows before writing them.
 * AddAnalysisCommands registers both commands.
 */
#include "cli/AnalysisCommands.h"

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/FormatSettings.h"
#include "base/NumberFormat.h"
#include "base/NumberParse.h"
#include "base/Strings.h"
#include "store/DataStore.h"
#include "viewer/Calibration.h"
#include "viewer/CalibrationSoils.h"
#include "viewer/CalibrationTable.h"
#include "viewer/DataFile.h"
#include "viewer/Statistics.h"
#include "viewer/StatisticsTable.h"

namespace vizmo::cli {

namespace {

namespace fs = std::filesystem;

// Finer slices than one a second say nothing a data file can hold.
constexpr std::int32_t kMaxSlicesPerDay = 86400;

// The words after a command's name: one file and the command's own options,
// "--name value" or "--name=value".
struct CommandArgs {
    // The one word that does not start with "--". ParseCommandArgs requires it, so it is never
    // empty after a successful parse.
    std::string file;
    // std::less<> lets Option look names up by string_view without building a string. If an option
    // is given twice, the later value replaces the earlier one.
    std::map<std::string, std::string, std::less<>> options;

    // Returns a copy of the value, or nullopt when the option was not given.
    std::optional<std::string> Option(std::string_view name) const {
        const auto it = options.find(name);
        if (it == options.end()) return std::nullopt;
        return it->second;
    }
};

// Names in known carry no dashes. Any word without "--" is taken as the file, and a second such
// word is an error, so options and the file may come in any order.
CommandArgs ParseCommandArgs(const CommandContext& context, const std::string& command,
                             const std::vector<std::string>& known) {
    CommandArgs result;
    const std::vector<std::string>& args = context.args();
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!arg.starts_with("--")) {
            if (!result.file.empty())
                throw UsageError("'" + command + "' takes one file, not also '" + arg + "'");
            result.file = arg;
            continue;
        }
        const std::size_t equals = arg.find('=');
        // For "--slices=4", equals is 8 and substr(2, 6) gives "slices". Without an '=', the name
        // runs to the end of the word.
        const std::string name = arg.substr(2, equals == std::string::npos ? arg.npos : equals - 2);
        bool isKnown = false;
        for (const std::string& k : known) isKnown = isKnown || k == name;
        if (!isKnown) throw UsageError("'" + command + "' has no option '--" + name + "'");
        if (equals != std::string::npos) {
            result.options[name] = arg.substr(equals + 1);
        } else {
            // A bare option as the last word, such as a trailing "--out", has nothing left to take
            // as its value.
            if (i + 1 >= args.size()) throw UsageError("option '--" + name + "' needs a value");
            // The next word is taken whatever it is: "--out --slices" sets out to "--slices".
            result.options[name] = args[++i];
        }
    }
    if (result.file.empty()) throw UsageError("'" + command + "' needs a data file");
    return result;
}

// Precondition: the option was given, because Option's result is dereferenced unchecked;
// StatsCommand and CalibrateCommand check this first. The range is inclusive at both ends.
std::int32_t WholeNumberOption(const CommandArgs& args, const std::string& name,
                               std::int32_t lowest, std::int32_t highest) {
    const std::string text = *args.Option(name);
    std::int32_t value = 0;
    // With lowest 1, "--slices 0" fails here, as does a word such as "4x" that TryStrToInt
    // rejects.
    if (!TryStrToInt(text, value) || value < lowest || value > highest)
        throw UsageError(Format("--%s needs a whole number from %d to %d, not '%s'", name, lowest,
                                highest, text));
    return value;
}

// The separators the viewer writes its exports with: the configured decimal
// separator ("." unless it is ","), "." between date parts, ":" in times.
FormatSettings ExportSettings(const Configuration& config) {
    // Starts from the current settings so that every field not set below keeps its value.
    FormatSettings settings = CurrentFormatSettings();
    // Only a leading ',' selects the comma. An empty setting, or any other character, gives '.'.
    settings.decimalSeparator =
        !config.FloatSeparator.empty() && config.FloatSeparator.front() == ',' ? ',' : '.';
    settings.dateSeparator = '.';
    settings.timeSeparator = ':';
    return settings;
}

MeasurementColumns LoadRecords(const std::string& file) {
    std::error_code ec;
    // The error_code overload makes a missing or unreadable path return false instead of throwing.
    if (!fs::is_regular_file(file, ec)) throw std::runtime_error("no data file \"" + file + "\"");
    MeasurementColumns columns = LoadDataFile(file);
    if (columns.empty()) throw std::runtime_error("\"" + file + "\" holds no measurements");
    return columns;
}

// Where an export goes: --out ("-" for standard output), or else named by the
// configured file mask for the given type and placed as the data store places
// every file that is not a data file: in the log folder when one is set and
// exists, else beside the data file.
std::string OutputPath(const CommandArgs& args, const Configuration& config,
                       const MeasurementColumns& columns, std::string_view type) {
    // "-" comes back unchanged; OpenOutput and OutputName deal with it.
    if (const auto out = args.Option("out")) return *out;
    DataStore names;
    names.SetFileMask(config.FileMask);
    // A serial that is not a number names the file as serial 0.
    names.SetSerial(StrToIntDef(columns.serial, 0));
    names.SetLogFolder(config.LogFolder);
    // The data file's own folder, made absolute, is the fallback when no log folder applies.
    names.SetSaveFolder(fs::absolute(fs::path(args.file)).parent_path().string());
    return names.NextFreeFileName(type);
}

int StatsCommand(CommandContext& context) {
    const CommandArgs args = ParseCommandArgs(context, "stats", {"slices", "out"});
    // There is no default slice count, so a missing --slices is a usage error before the file is
    // read.
    if (!args.Option("slices")) throw UsageError("'stats' needs --slices N (slices a day)");
    const std::int32_t slices = WholeNumberOption(args, "slices", 1, kMaxSlicesPerDay);
    const Configuration& config = context.Config();

    const MeasurementColumns columns = LoadRecords(args.file);
    const std::string out = OutputPath(args, config, columns, "avg");
    const FormatSettings settings = ExportSettings(config);

    // Each slice is written as it closes and then forgotten: a file of short
    // slices has nearly as many as it has records. The file is opened with
    // the first line, so a file whose slices cannot be finished leaves none.
    std::optional<TextLinesWriter> writer;
    // Both the row index passed to TableRowFromSlice and the slice count in the report.
    std::int32_t rows = 0;
    AvgCollector avg;
    avg.InitAVG();
    avg.SetShowStatistics(true);
    // Runs once for each slice as it closes. The first call opens the output, so no file is opened
    // before a line is ready.
    avg.SetSliceSink([&](const SliceStats& slice) {
        if (!writer) context.OpenOutput(writer, out);
        writer->Add(
            ExportLine(TableRowFromSlice(slice, rows++), true, config.DateTimeFormat, settings));
    });
    // A MedianError ends the command with status 1, and Commit is never reached.
    try {
        for (std::size_t i = 0; i < columns.size(); ++i)
            avg.AddToAvg(columns.dateTime[i],
                         AvgSample{columns.t1[i], columns.t2[i], columns.t3[i], columns.hum[i]},
                         columns.mvs[i], columns.deviceType, slices);
        // Closes the last open slice, which reaches the sink like every other.
        avg.FinishAvgAndSave(slices);
    } catch (const MedianError& e) {
        context.err() << "vizmo-cli: \"" << args.file << "\": " << e.what() << "\n";
        return 1;
    }
    // If the sink never ran, an output is still opened and committed, holding no lines.
    if (!writer) context.OpenOutput(writer, out);
    writer->Commit();
    context.ReportFor(out) << columns.size() << " records, " << rows << " slices of " << slices
                           << " a day written to " << CommandContext::OutputName(out) << "\n";
    return 0;
}

// Joins the soil names with ", ", e.g. "a, b". It gives an empty string when the table has no
// rows.
std::string SoilNames(const SoilTable& soils) {
    std::string names;
    for (const SoilRow& soil : soils.Rows()) names += (names.empty() ? "" : ", ") + soil.name;
    return names;
}

int CalibrateCommand(CommandContext& context) {
    const CommandArgs args = ParseCommandArgs(context, "calibrate", {"soil", "dry", "out"});
    const std::optional<std::string> soilName = args.Option("soil");
    if (!soilName) throw UsageError("'calibrate' needs --soil NAME");
    std::optional<std::int32_t> dry;
    // --dry is optional; when given, it must lie from 0 to 65535.
    if (args.Option("dry")) dry = WholeNumberOption(args, "dry", 0, 65535);
    const Configuration& config = context.Config();

    SoilTable soils;
    load_inter(soils, SoilFilePath(config.ProgramFolder()));
    // The name is tried first and only then an id, so a soil whose name is all digits is found by
    // its name.
    const SoilRow* soil = soils.FindName(*soilName);
    std::int32_t id = 0;
    if (!soil && TryStrToInt(*soilName, id)) soil = soils.FindId(id);
    if (!soil)
        throw UsageError("unknown soil '" + *soilName + "'; the soils are " + SoilNames(soils));

    MeasurementColumns columns = LoadRecords(args.file);
    // Checked before any output is opened, so a file of the wrong device type writes nothing.
    if (!CanCalibrate(columns.deviceType)) {
        context.err() << "vizmo-cli: \"" << args.file << "\": " << kCannotCalibrateMessage << "\n";
        return 1;
    }

    // After a load the viewer offers the file's smallest count as the dry count.
    CountFields fields;
    fields.minRaw = IntToStr(dry ? *dry : columns.minTick);
    fields.maxRaw = IntToStr(columns.maxTick);
    // Tells SelectSoil whether the dry count came from --dry or from the file's smallest count.
    fields.userEntered = dry.has_value();
    // Calib() returns a reference; SelectSoil and RecalculateTable both read and change that same
    // object.
    MoistureCalibration& calib = Calib();
    // When shifting is not possible, only a warning follows: the table is still written, and the
    // report leaves out the zero crossing.
    const bool canShift = SelectSoil(calib, soils, soil->id, fields);
    if (!canShift) context.err() << "vizmo-cli: warning: " << kCannotShiftMessage << "\n";

    std::vector<TableRow> rows = TableRowsOf(columns);
    RecalculateTable(calib, rows, columns.serial, fields);
    const std::string out = OutputPath(args, config, columns, "calib");
    std::optional<TextLinesWriter> writer;
    context.OpenOutput(writer, out);
    WriteTable(*writer, rows, false, config.DateTimeFormat, ExportSettings(config));
    writer->Commit();

    std::ostream& report = context.ReportFor(out);
    // AirCount is the dry count the calibration ended up using, which may differ from the one
    // passed in.
    report << "Soil " << soil->name << ", dry count " << calib.AirCount();
    if (canShift) report << ", zero crossing at " << FloatToStr(calib.X1());
    report << ": " << rows.size() << " rows written to " << CommandContext::OutputName(out) << "\n";
    return 0;
}

}  // namespace

// The usage text is each command's name followed by this string.
void AddAnalysisCommands(CommandRegistry& commands) {
    commands.Add({"stats", "FILE --slices N [--out FILE|-]: averages and medians in N slices a day",
                  StatsCommand});
    commands.Add({"calibrate",
                  "FILE --soil NAME [--dry COUNT] [--out FILE|-]: volumetric moisture of a file",
                  CalibrateCommand});
}

}  // namespace vizmo::cli
