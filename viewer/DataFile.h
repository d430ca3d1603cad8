#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "base/DateTime.h"
#include "viewer/DataColumns.h"
#include "viewer/DateFormatDetect.h"

namespace vizmo {

class DataStore;

// Reading one CSV data file: its summary for the file list, loading it into
// columns for the views, and rewriting it in the current date format.

// Called now and then during a long read: lines done, lines in all.
using LoadProgress = std::function<void(std::size_t position, std::size_t maximum)>;

// What one pass over a file tells without decoding it: the number of lines,
// the lines a date-format detection examines, and the last line.
struct FileScan {
    // The file scanned, which a detection may read on in.
    std::filesystem::path file;
    LineSample sample;
    std::string lastLine;
    // The first line with a date field: line 0 unless the file starts with
    // empty lines (records whose year the store could not write).
    std::string firstRecordLine;
};
FileScan ScanDataFile(const std::filesystem::path& file);

// The date format of a scanned file: detected over the file (reading the file
// again, as far as needed, when the sampled lines leave the order open), or
// else guessed from its first date-time text (that of the first line with
// one, when line 0 has none). Throws as DetectDateFormat does, and
// std::runtime_error when the file cannot be read again.
DateFormat FormatOfFile(const FileScan& scan);

// The file list's summary of one file; every field stays 0 when the file has
// fewer than two lines or its first line no date field.
struct FileSummary {
    std::int32_t count = 0;  // lines of the file
    DateTime dataFrom = 0;   // date-time of the first line, 0 if unreadable
    DateTime dataTo = 0;     // date-time of the last line, 0 if unreadable
    std::uint8_t devId = 0;  // LoggerKind code from the first line's mvs
    DateFormat format;       // the format the dates were read with
};
// Throws std::runtime_error when the file cannot be read or its dates have
// no separator ("Cannot find separator"), ConvertError for a time text that
// is no time.
FileSummary ReadFileSummary(const std::filesystem::path& file);

// The serial a data file name carries: the 8 characters after "data_" when
// they are an integer, else "0".
std::string SerialOfFileName(const std::string& fileName);

// Loads every record of a data file into columns. A record is displayed when
// from - 1 minute < dateTime < to + 0.9999 day; with a negative bound every
// record is. The device type comes from the first line's mvs, the moisture
// range from all records. Lines with fewer than two fields (empty lines) are
// not records. Throws as ReadFileSummary does.
MeasurementColumns LoadDataFile(const std::filesystem::path& file, DateTime from = -1,
                                DateTime to = -1, const LoadProgress& progress = {});

// Writes "conv_" + name beside the file: every line rewritten as the data
// store writes data lines (its date pattern, the program-wide decimal
// separator, the line index counting the lines of the file from 0). A line
// that is no record, or whose year is outside 2001-2099, becomes an empty
// line. A file of fewer than two lines gets no copy (the result is empty);
// otherwise the result is the copy's path. Throws as LoadDataFile does and
// std::runtime_error when the copy cannot be written.
std::filesystem::path ConvertDataFile(const std::filesystem::path& file, DataStore& store);

}  // namespace vizmo
