#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vizmo {

// One soil type: the coefficients of its calibration curve and its make-up.
struct SoilRow {
    std::int32_t id = 0;
    std::string name;  // as written in the soil line, quotes included; at most 30 characters
    double par_a = 0;  // quadratic coefficient
    double par_b = 0;  // linear coefficient
    double par_c = 0;  // constant
    double dens_q = 0;
    double perc_clay = 0;  // shares in %
    double perc_silt = 0;
    double perc_salt = 0;  // sand
    double zero = 0;       // zero offset in thousandths
};

// The soil types the calibration can choose from (the soil table).
class SoilTable {
  public:
    void Empty() { rows_.clear(); }

    // Adds the soil of one line "id;name;a;b;c;dens;clay;silt;sand;zero".
    // A line of 7 fields or fewer is no soil line and is ignored (false).
    // Reals are written with "." whatever the decimal separator in use.
    // Throws ConvertError for an id that is not an integer, a real that is
    // not a number, and a line of 8 or 9 fields (its last reals missing);
    // nothing is added then.
    bool AddLine(std::string_view line);

    const std::vector<SoilRow>& Rows() const { return rows_; }
    // Null when no soil has that id / that name.
    const SoilRow* FindId(std::int32_t id) const;
    // The name as written or without its enclosing single quotes, letter
    // case ignored: "Sand", "sand" and "'Sand'" all find 'Sand'.
    const SoilRow* FindName(std::string_view name) const;

  private:
    std::vector<SoilRow> rows_;
};

// The nine soils used when there is no soil file, each as a soil line.
const std::vector<std::string>& BuiltInSoilLines();

// "calib.txt" in the given folder; when it has none, the one an installed
// program ships in its read-only folder (base/Paths.h InstalledDataFolder),
// if there is one. The argument-less form uses the program folder.
std::filesystem::path SoilFilePath(const std::filesystem::path& programFolder,
                                   const std::optional<std::filesystem::path>& installedFolder);
std::filesystem::path SoilFilePath(const std::filesystem::path& programFolder);
std::filesystem::path SoilFilePath();

// Empties the table and fills it from the soil file when it exists (its first
// line is a header and is skipped), otherwise from the built-in soils.
// A bad line stops the load there: the soils before it stay in the table and
// ConvertError names the file and line. Throws std::runtime_error when the
// file exists but cannot be read.
void load_inter(SoilTable& table, const std::filesystem::path& soilFile);

}  // namespace vizmo
