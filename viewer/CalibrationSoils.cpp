/*
 * Reads soil lines into a SoilTable and decides where the soil file comes from. load_inter empties
 * the table, then passes each line after the header, or each built-in line when there is no file,
 * to AddLine, which splits it at semicolons, converts ten fields and appends one SoilRow.
 * SoilFilePath prefers the program folder's calib.txt and falls back to the installed folder's
 * copy only when that one is a regular file.
 */
#include "viewer/CalibrationSoils.h"

#include <system_error>

#include "base/Errors.h"
#include "base/FormatSettings.h"
#include "base/NumberFormat.h"
#include "base/NumberParse.h"
#include "base/Paths.h"
#include "base/Strings.h"

namespace vizmo {

namespace {

// A longer name is cut to this many characters, closing quote included.
constexpr std::size_t kNameWidth = 30;
// Fields 0 to 9 are all read, so a soil line needs ten; fields after them are ignored.
constexpr std::size_t kFieldsNeeded = 10;

// Each semicolon ends a field: "a;;b" gives "a", "" and "b", and an empty line gives one empty
// field. The views point into `line`.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = line.find(';', start);
        if (end == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
}

// Soil files are written with "." as decimal point on every computer.
double SoilReal(std::string_view text) {
    // With ',' in use, "0.5" is rewritten to "0,5" and handed to StrToFloat with ','.
    const char separator = DecimalSeparator();
    std::string local(text);
    if (separator != '.')
        for (char& c : local)
            if (c == '.') c = separator;
    return StrToFloat(local, separator);
}

// Only a pair of enclosing single quotes is stripped: "'Sand'" gives "Sand", while "'" and "Sand'"
// stay as they are.
std::string Unquoted(std::string_view name) {
    if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'')
        name = name.substr(1, name.size() - 2);
    return std::string(name);
}

}  // namespace

// Blank lines give one field and are ignored here. The row is appended only after all ten fields
// converted, so a throwing conversion leaves the table as it was.
bool SoilTable::AddLine(std::string_view line) {
    const std::vector<std::string_view> f = SplitFields(line);
    if (f.size() <= 7) return false;
    if (f.size() < kFieldsNeeded)
        throw ConvertError(
            Format("Soil line has %d fields, %d are needed", f.size(), kFieldsNeeded));
    SoilRow row;
    row.id = StrToInt(f[0]);
    row.name = std::string(f[1].substr(0, kNameWidth));
    row.par_a = SoilReal(f[2]);
    row.par_b = SoilReal(f[3]);
    row.par_c = SoilReal(f[4]);
    row.dens_q = SoilReal(f[5]);
    row.perc_clay = SoilReal(f[6]);
    row.perc_silt = SoilReal(f[7]);
    row.perc_salt = SoilReal(f[8]);
    row.zero = SoilReal(f[9]);
    rows_.push_back(std::move(row));
    return true;
}

// With duplicate ids the first row in table order is found.
const SoilRow* SoilTable::FindId(std::int32_t id) const {
    for (const SoilRow& row : rows_)
        if (row.id == id) return &row;
    return nullptr;
}

// Two passes, so that a name matching as written wins over one matching only without quotes,
// wherever each sits in the table.
const SoilRow* SoilTable::FindName(std::string_view name) const {
    for (const SoilRow& row : rows_)
        if (SameText(row.name, name)) return &row;
    for (const SoilRow& row : rows_)
        if (SameText(Unquoted(row.name), Unquoted(name))) return &row;
    return nullptr;
}

const std::vector<std::string>& BuiltInSoilLines() {
    static const std::vector<std::string> lines = {
        "1;'Default';-1.34e-08;0.000249622;-0.157889;1.0;1.0;2.0;3.0;0",
        "2;'Loamy Sand A';-1.9e-08;0.00026561;-0.154089291;0.518664463;3.2;24.9;71.9;0",
        "3;'Loamy Sand B';-2.3e-08;0.000282473;-0.167211156;0.971747212;5.3;28.2;66.5;0",
        "4;'Sandy loam A';-3.8e-08;0.000339449;-0.214921782;1.320691976;5.1;33.7;61.2;0",
        "5;'Sandy loam B';-9.0e-10;0.000261847;-0.158618303;1.069284738;7.6;35.65;56.75;0",
        "6;'Loam';-5.1e-08;0.000397984;-0.291046437;1.55085324;24.1;28.5;47.4;0",
        "7;'Silt loam';1.7e-08;0.000118119;-0.101168511;1.294285714;13.0;66.0;21.0;0",
        "8;'User_1';-2.05537e-08;0.000272379;-0.173811545;1.0;10.0;10.0;80.0;0",
        "9;'Sand';-3.0e-09;0.000161192;-0.109956505;1.520949867;0.0;0.0;100.0;0",
    };
    return lines;
}

// With the error_code a failed check counts as no file instead of throwing, and the program
// folder's path is returned even when that file is absent.
std::filesystem::path SoilFilePath(const std::filesystem::path& programFolder,
                                   const std::optional<std::filesystem::path>& installedFolder) {
    std::filesystem::path own = programFolder / "calib.txt";
    std::error_code ec;
    if (!installedFolder || std::filesystem::exists(own, ec)) return own;
    std::filesystem::path shipped = *installedFolder / "calib.txt";
    return std::filesystem::is_regular_file(shipped, ec) ? shipped : own;
}

std::filesystem::path SoilFilePath(const std::filesystem::path& programFolder) {
    return SoilFilePath(programFolder, InstalledDataFolder());
}

std::filesystem::path SoilFilePath() {
    return SoilFilePath(ProgramFolder());
}

void load_inter(SoilTable& table, const std::filesystem::path& soilFile) {
    table.Empty();
    std::error_code ec;
    const bool fromFile =
        soilFile.string().size() > 2 && std::filesystem::is_regular_file(soilFile, ec);
    if (!fromFile) {
        for (const std::string& line : BuiltInSoilLines()) table.AddLine(line);
        return;
    }
    const std::vector<std::string> lines = LoadTextLines(soilFile);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        try {
            table.AddLine(lines[i]);
        } catch (const ConvertError& e) {
            throw ConvertError(
                Format("%s, line %d: %s", soilFile.string(), i + 1, std::string(e.what())));
        }
    }
}

}  // namespace vizmo
