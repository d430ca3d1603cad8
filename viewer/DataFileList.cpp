/*
 * Builds and orders the file list of a data folder. It finds the data_*.csv files, reads each
 * one's summary and modification time into a DataFileNode, formats the list's cells and sorts the
 * list by a clicked column. ListDataFiles reads the files in name order, records a read failure in
 * the node instead of stopping, and returns the list last name first. FileListSort keeps the
 * chosen column and direction between header clicks. ConvertDataFiles reuses the same listing,
 * rewrites each readable file through the data store, and collects the written copies and the
 * failures.
 */
#include "viewer/DataFileList.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <exception>
#include <stdexcept>
#include <system_error>

#include "base/DatePattern.h"
#include "base/NumberParse.h"
#include "base/Strings.h"
#include "viewer/DataFile.h"

namespace vizmo {

namespace {

namespace fs = std::filesystem;

DateTime LocalModificationTime(const fs::path& file) {
    std::error_code ec;
    const fs::file_time_type stamp = fs::last_write_time(file, ec);
    // Any failure along the way yields 0, which the list then shows as an empty cell.
    if (ec) return 0;
    const auto sys = std::chrono::file_clock::to_sys(stamp);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count();
    // Floor division to whole seconds, also before 1970: ms = -1500 gives -1 - 1 = -2 seconds, and
    // milli below becomes (-500 + 1000) % 1000 = 500, together -1.5 s.
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    std::tm tm{};
#ifdef _WIN32
    if (localtime_s(&tm, &seconds) != 0) return 0;
#else
    if (!localtime_r(&seconds, &tm)) return 0;
#endif
    DateTime dt = 0;
    const int milli = static_cast<int>(((ms % 1000) + 1000) % 1000);
    // A leap second has no day-number form; hold it at :59.
    if (!TryEncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                           std::min(tm.tm_sec, 59), milli, dt))
        return 0;
    return dt;
}

bool IsDataFileName(const std::string& name) {
    // Nine characters is the length of the prefix and the suffix alone.
    return name.size() >= 9 && StartsText("data_", name) && EndsText(".csv", name);
}

std::int32_t SerialNumber(const std::string& serial) {
    std::int32_t v = 0;
    // A serial that is no integer sorts as 0.
    return TryStrToInt(serial, v) ? v : 0;
}

template <class T>
int Sign(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

std::string_view FileColumnCaption(FileColumn column) {
    static constexpr std::array<std::string_view, 7> kCaptions = {
        "serial", "count", "filename", "dataFrom", "dataInto", "created", "devId"};
    // Indexed by the column's enum value, so the captions must stay in the order of FileColumn.
    return kCaptions[static_cast<std::size_t>(column)];
}

std::string_view DeviceShortName(std::uint8_t devId) {
    static constexpr std::array<std::string_view, 8> kNames = {"Unkn", "Viz3", "Viz4", "Vadlec",
                                                               "Ther", "denH", "denU", "Vz97"};
    // Codes past the table show an empty cell rather than reading past the array.
    return devId < kNames.size() ? kNames[devId] : std::string_view{};
}

std::string FileListCellText(const DataFileNode& node, FileColumn column) {
    const auto date = [](DateTime dt, std::string_view pattern) {
        // 0 is what an unreadable or failed date is left at, so it shows blank rather than as day
        // 0.
        return dt == 0 ? std::string() : FormatDateTime(pattern, dt);
    };
    switch (column) {
        case FileColumn::serial:
            return node.serial;
        case FileColumn::count:
            return std::to_string(node.count);
        case FileColumn::filename:
            return node.fileName;
        case FileColumn::dataFrom:
            return date(node.dataFrom, "dd.mm.yyyy");
        case FileColumn::dataTo:
            return date(node.dataTo, "dd.mm.yyyy");
        case FileColumn::created:
            return date(node.created, "dd.mm.yyyy hh:nn");
        case FileColumn::devId:
            return std::string(DeviceShortName(node.devId));
    }
    return {};
}

fs::path ResolveDataFolder(const std::string& value, const fs::path& programFolder) {
    fs::path folder(value);
    if (!folder.is_absolute() && value.find(':') == std::string::npos)
        folder = programFolder / folder;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        throw std::runtime_error("Data folder \"" + folder.string() + "\" does not exist");
    // If normalising fails, the path already checked above is returned as it is.
    const fs::path full = fs::weakly_canonical(folder, ec);
    return ec ? folder : full;
}

std::vector<DataFileNode> ListDataFiles(const fs::path& folder, const ListProgress& progress,
                                        const std::atomic<bool>* cancel) {
    std::vector<fs::path> files;
    // Without an error_code the iterator throws std::filesystem::filesystem_error when the folder
    // cannot be read, and nothing here catches it.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        std::error_code ec;
        if (entry.is_directory(ec)) continue;
        if (IsDataFileName(entry.path().filename().string())) files.push_back(entry.path());
    }
    // Sorting by path numbers the files in name order, and each node keeps its number through the
    // reverse below.
    std::sort(files.begin(), files.end());

    std::vector<DataFileNode> nodes;
    nodes.reserve(files.size());
    const auto total = static_cast<std::int32_t>(files.size());
    for (const fs::path& file : files) {
        // A cancel returns the nodes read so far, still reversed below.
        if (cancel && cancel->load()) break;
        DataFileNode node;
        node.number = static_cast<std::int32_t>(nodes.size()) + 1;
        node.fileName = file.filename().string();
        if (progress) progress(node.number, total, node.fileName);
        // The name has at least nine characters, so position 5 is valid; a short name gives fewer
        // than 8 serial characters.
        node.serial = node.fileName.substr(5, 8);
        // One file the reader cannot make sense of must not hide the others.
        try {
            const FileSummary summary = ReadFileSummary(file);
            node.count = summary.count;
            node.dataFrom = summary.dataFrom;
            node.dataTo = summary.dataTo;
            node.devId = summary.devId;
        } catch (const std::exception& e) {
            node.error = e.what();
        }
        // Taken even when the summary failed, so a file that could not be read still shows its
        // time.
        node.created = LocalModificationTime(file);
        nodes.push_back(std::move(node));
    }
    // Each file goes on top of the list as it is read.
    std::reverse(nodes.begin(), nodes.end());
    return nodes;
}

int CompareFileNodes(const DataFileNode& a, const DataFileNode& b, FileColumn column) {
    // Equal dates count as the greater, as the list control has always had it.
    const auto dates = [](DateTime x, DateTime y) { return x < y ? -1 : 1; };
    switch (column) {
        case FileColumn::serial:
            return Sign(SerialNumber(a.serial), SerialNumber(b.serial));
        case FileColumn::count:
            return Sign(a.count, b.count);
        case FileColumn::filename:
            // Filename has no order of its own; the list keeps the order it was read in.
            return 0;
        case FileColumn::dataFrom:
            return dates(a.dataFrom, b.dataFrom);
        case FileColumn::dataTo:
            return dates(a.dataTo, b.dataTo);
        case FileColumn::created:
            return dates(a.created, b.created);
        case FileColumn::devId:
            return Sign(a.devId, b.devId);
    }
    return 0;
}

void SortFileList(std::vector<DataFileNode>& nodes, FileColumn column, bool ascending) {
    if (column == FileColumn::filename) return;
    // Compare(a, b) < 0 is a strict order even for the dates, where equal
    // counts as greater; the stable sort keeps equal nodes in list order.
    std::stable_sort(nodes.begin(), nodes.end(),
                     [column, ascending](const DataFileNode& a, const DataFileNode& b) {
                         // Descending swaps the arguments rather than negating the result, so
                         // equal dates stay unordered either way.
                         return ascending ? CompareFileNodes(a, b, column) < 0
                                          : CompareFileNodes(b, a, column) < 0;
                     });
}

bool FileListSort::HeaderClick(std::vector<DataFileNode>& nodes, FileColumn column) {
    // false tells the caller nothing was sorted and the sort state is unchanged.
    if (column == FileColumn::filename) return false;
    // A second click on the sorted column flips the direction; any other column starts ascending.
    if (sorted_ && column_ == column) {
        ascending_ = !ascending_;
    } else {
        column_ = column;
        ascending_ = true;
        sorted_ = true;
    }
    SortFileList(nodes, column_, ascending_);
    return true;
}

ConvertOutcome ConvertDataFiles(const fs::path& folder, DataStore& store,
                                const ListProgress& progress, const std::atomic<bool>* cancel) {
    const auto cancelled = [cancel] { return cancel && cancel->load(); };
    // The listing reports progress per file too, so each file is reported once while listed and
    // again while converted, in the listing's reversed order.
    const std::vector<DataFileNode> nodes = ListDataFiles(folder, progress, cancel);
    ConvertOutcome outcome;
    const auto total = static_cast<std::int32_t>(nodes.size());
    for (const DataFileNode& node : nodes) {
        if (cancelled()) {
            outcome.cancelled = true;
            break;
        }
        if (progress) progress(node.number, total, node.fileName);
        // A file whose summary already failed is not read again; its listing error is reported
        // instead.
        if (!node.error.empty()) {
            outcome.failed.push_back({node.fileName, node.error});
            continue;
        }
        try {
            fs::path copy = ConvertDataFile(folder / node.fileName, store);
            // An empty path means the file had fewer than two lines, so it is neither written nor
            // failed.
            if (!copy.empty()) outcome.written.push_back(std::move(copy));
        } catch (const std::exception& e) {
            outcome.failed.push_back({node.fileName, e.what()});
        }
    }
    // A listing cut short (or empty because of it) converts nothing.
    if (nodes.empty() && cancelled()) outcome.cancelled = true;
    return outcome;
}

}  // namespace vizmo
