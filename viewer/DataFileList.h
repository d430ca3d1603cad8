#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/DateTime.h"

namespace vizmo {

class DataStore;

// One data file of a folder listing with its summary.
struct DataFileNode {
    std::int32_t number = 0;  // running number in reading order, from 1
    std::string fileName;     // without the folder
    std::int32_t count = 0;   // lines of the file; 0 below two lines
    DateTime dataFrom = 0;    // first line's date-time, 0 if unreadable
    DateTime dataTo = 0;      // last line's date-time, 0 if unreadable
    DateTime created = 0;     // the file's modification time, local
    std::string serial;       // the 8 characters after "data_"
    std::uint8_t devId = 0;   // LoggerKind code from the first line
    // Why the file could not be summarised; empty when it could. Such a file
    // stays in the list with its name and time stamp, and nothing read.
    std::string error;
};

// Columns of the file list, in display order.
enum class FileColumn { serial, count, filename, dataFrom, dataTo, created, devId };

// Column captions: "serial", "count", "filename", "dataFrom", "dataInto",
// "created", "devId".
std::string_view FileColumnCaption(FileColumn column);

// Short name of a device type code: "Unkn", "Viz3", "Viz4", "Vadlec", "Ther",
// "denH", "denU", "Vz97"; empty for other codes.
std::string_view DeviceShortName(std::uint8_t devId);

// The text a cell shows. Dates as "dd.mm.yyyy", the time stamp as
// "dd.mm.yyyy hh:nn"; a date of 0 (none read) shows empty.
std::string FileListCellText(const DataFileNode& node, FileColumn column);

// Resolves a data folder setting: a value that is no absolute path is taken
// inside `programFolder`. Throws std::runtime_error 'Data folder "<folder>"
// does not exist', naming the folder as resolved, when it does not exist;
// otherwise its full form.
std::filesystem::path ResolveDataFolder(const std::string& value,
                                        const std::filesystem::path& programFolder);

// Called before each file is read: its running number, the number of files,
// its name.
using ListProgress =
    std::function<void(std::int32_t number, std::int32_t total, const std::string& fileName)>;

// The "data_*.csv" files of a folder (letter case ignored, folders skipped),
// read in name order, each with its summary. The result shows the files in
// reverse reading order, the newest name first. A file that cannot be read
// or whose dates cannot be recognised is listed with ReadFileSummary's
// exception text as its error; the other files are listed as usual. When
// `cancel` turns true the listing stops before the next file and returns the
// files read so far.
std::vector<DataFileNode> ListDataFiles(const std::filesystem::path& folder,
                                        const ListProgress& progress = {},
                                        const std::atomic<bool>* cancel = nullptr);

// Order of two nodes by a column: <0, 0 or >0. Serial as an integer (a
// non-numeric one counts as 0), count and devId as integers, the dates by
// value with equal dates counting as the greater. The file name has no order
// (always 0).
int CompareFileNodes(const DataFileNode& a, const DataFileNode& b, FileColumn column);

// Sorts by a column, stably; the file name column leaves the list as it is.
void SortFileList(std::vector<DataFileNode>& nodes, FileColumn column, bool ascending);

// The sort state of the list's header: a click on the sorted column reverses
// it, a click on another column sorts that one ascending, and the file name
// column does not sort.
class FileListSort {
  public:
    // Applies a header click to the list; false when the column does not sort.
    bool HeaderClick(std::vector<DataFileNode>& nodes, FileColumn column);
    bool sorted() const { return sorted_; }
    FileColumn column() const { return column_; }
    bool ascending() const { return ascending_; }

  private:
    bool sorted_ = false;
    FileColumn column_ = FileColumn::serial;
    bool ascending_ = true;
};

// Texts of the question the window asks before a batch conversion.
inline constexpr const char* kConvertQuestionTitle = "Export into: %s";
inline constexpr const char* kConvertQuestionText =
    "This function convert time data into time format from options panel";

// A data file a batch could not handle, and why.
struct FileFailure {
    std::string fileName;  // without the folder
    std::string message;
};

struct ConvertOutcome {
    std::vector<std::filesystem::path> written;  // the copies, in list order
    std::vector<FileFailure> failed;             // in list order
    bool cancelled = false;                      // stopped early; the copies written so far stay
};

// Rewrites every listed data file of the folder into a "conv_" copy in the
// data store's date pattern and the program-wide decimal separator
// (ConvertDataFile), in list order. A file that cannot be listed or converted
// is noted in `failed` and the batch goes on with the next one. `progress`
// hears of each file as the listing reads it and again as it is converted.
// When `cancel` turns true the batch stops before the next file (a copy half
// written is finished first, so none is left cut off).
ConvertOutcome ConvertDataFiles(const std::filesystem::path& folder, DataStore& store,
                                const ListProgress& progress = {},
                                const std::atomic<bool>* cancel = nullptr);

}  // namespace vizmo
