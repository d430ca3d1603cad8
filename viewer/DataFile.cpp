#include "viewer/DataFile.h"

#include <optional>
#include <string_view>
#include <vector>

#include "base/NumberParse.h"
#include "base/Strings.h"
#include "store/DataStore.h"
#include "viewer/DataLineReader.h"
#include "viewer/TextLineReader.h"

namespace vizmo {

namespace {

// A minute before the start of the range still counts: the pickers hold whole
// minutes and the first record of a day may be stamped a few seconds early.
constexpr DateTime kRangeLead = 1.0 / 1440;
constexpr DateTime kRangeTail = 0.9999;
// Progress is reported this often; every line would cost more than the read.
constexpr std::size_t kProgressStep = 1 << 16;

}  // namespace

FileScan ScanDataFile(const std::filesystem::path& file) {
    FileScan scan;
    scan.file = file;
    TextLineReader reader(file);
    std::string_view line;
    std::size_t i = 0;
    bool haveRecord = false;
    // The line before the latest run of empty lines. The lines the store
    // writes without a date are empty ones, so the last date is on the last
    // line or on this one; looking for a date in every line would cost the
    // scan a good part of its time.
    std::string beforeEmpty;
    while (reader.Next(line)) {
        if (i % LineSample::kStep == 0) scan.sample.lines.emplace_back(line);
        if (!haveRecord && !DateTimeTextOf(line).empty()) {
            scan.firstRecordLine.assign(line);
            haveRecord = true;
        }
        if (line.empty() && !scan.lastLine.empty()) beforeEmpty.swap(scan.lastLine);
        scan.lastLine.assign(line);
        ++i;
    }
    const std::string& lastFilled = scan.lastLine.empty() ? beforeEmpty : scan.lastLine;
    if (!DateTimeTextOf(lastFilled).empty()) scan.sample.lastDateLine = lastFilled;
    scan.sample.lineCount = i;
    return scan;
}

DateFormat FormatOfFile(const FileScan& scan) {
    // Opened only when the detection asks for more than the sample.
    std::optional<TextLineReader> reader;
    const LineSource readOn = [&](std::string_view& line) {
        if (!reader) reader.emplace(scan.file);
        return reader->Next(line);
    };
    if (std::optional<DateFormat> detected =
            DetectDateFormat(scan.sample, scan.file.empty() ? LineSource{} : readOn))
        return *detected;
    // A file that starts with an empty line is still guessed from its first
    // date rather than read in a format nothing in it suggested.
    return GuessDateFormat(DateTimeTextOf(scan.firstRecordLine));
}

FileSummary ReadFileSummary(const std::filesystem::path& file) {
    FileSummary summary;
    const FileScan scan = ScanDataFile(file);
    if (scan.sample.lineCount < 2) return summary;
    const std::string& firstLine = scan.sample.lines[0];
    const std::vector<std::string_view> first = SplitFields(firstLine, FieldSeparatorOf(firstLine));
    if (first.size() < 2) return summary;

    summary.format = FormatOfFile(scan);
    if (!summary.format.TryParse(first[1], summary.dataFrom)) summary.dataFrom = 0;
    const std::vector<std::string_view> last =
        SplitFields(scan.lastLine, FieldSeparatorOf(scan.lastLine));
    if (last.size() >= 2 && !summary.format.TryParse(last[1], summary.dataTo)) summary.dataTo = 0;

    LoadRecord rec;
    TickRange ticks;
    ParseDataLine(firstLine, summary.format, rec, ticks);
    summary.devId = static_cast<std::uint8_t>(DeviceKindOfMvs(rec.mvs));
    summary.count = static_cast<std::int32_t>(scan.sample.lineCount);
    return summary;
}

std::string SerialOfFileName(const std::string& fileName) {
    const std::size_t at = fileName.find("data_");
    if (at == std::string::npos) return "0";
    const std::string serial = fileName.substr(at + 5, 8);
    std::int32_t value = 0;
    return serial.size() == 8 && TryStrToInt(serial, value) ? serial : "0";
}

MeasurementColumns LoadDataFile(const std::filesystem::path& file, DateTime from, DateTime to,
                                const LoadProgress& progress) {
    MeasurementColumns cols;
    cols.serial = SerialOfFileName(file.filename().string());
    const FileScan scan = ScanDataFile(file);
    const std::size_t lineCount = scan.sample.lineCount;
    if (lineCount < 2) return cols;

    DataLineDecoder decoder(FormatOfFile(scan));
    {
        LoadRecord first;
        TickRange unused;
        decoder.Decode(scan.sample.lines[0], first, unused, false);
        cols.deviceType = DeviceKindOfMvs(first.mvs);
    }

    cols.reserve(lineCount);
    cols.displayedRows.reserve(lineCount);
    const bool ranged = from >= 0 && to >= 0;
    const DateTime low = from - kRangeLead;
    const DateTime high = to + kRangeTail;

    LoadRecord rec;
    TickRange ticks;
    TextLineReader reader(file);
    std::string_view line;
    for (std::size_t i = 0; reader.Next(line); ++i) {
        if (progress && i % kProgressStep == 0) progress(i, lineCount - 1);
        if (!decoder.Decode(line, rec, ticks, false)) continue;
        const bool shown = !ranged || (low < rec.dateTime && rec.dateTime < high);
        cols.Push(static_cast<std::uint32_t>(i), rec, shown);
    }
    if (cols.displayedRows.size() < cols.displayedRows.capacity() / 2)
        cols.displayedRows.shrink_to_fit();
    cols.minTick = ticks.minTick;
    cols.maxTick = ticks.maxTick;
    if (progress) progress(lineCount - 1, lineCount - 1);
    return cols;
}

std::filesystem::path ConvertDataFile(const std::filesystem::path& file, DataStore& store) {
    const FileScan scan = ScanDataFile(file);
    if (scan.sample.lineCount < 2) return {};
    DataLineDecoder decoder(FormatOfFile(scan));

    std::vector<std::string> out;
    out.reserve(scan.sample.lineCount);
    LoadRecord rec;
    TickRange ticks;
    TextLineReader reader(file);
    std::string_view line;
    for (std::size_t i = 0; reader.Next(line); ++i) {
        // A line that is no record stays empty rather than repeating the
        // record before it.
        if (!decoder.Decode(line, rec, ticks, true)) {
            out.emplace_back();
            continue;
        }
        Measurement m;
        m.dateTime = rec.dateTime;
        m.year = static_cast<std::uint16_t>(rec.year);
        m.month = static_cast<std::uint8_t>(rec.month);
        m.day = static_cast<std::uint8_t>(rec.day);
        m.hh = static_cast<std::uint8_t>(rec.hh);
        m.mm = static_cast<std::uint8_t>(rec.mm);
        m.ss = static_cast<std::uint8_t>(rec.ss);
        m.gtm = rec.gtm;
        m.t1 = rec.t1;
        m.t2 = rec.t2;
        m.t3 = rec.t3;
        m.hum = rec.hum;
        m.mvs = rec.mvs;
        m.ErFlag = rec.ErFlag;
        out.push_back(store.MeasurementToLine(m, i));
    }
    const std::filesystem::path target = file.parent_path() / ("conv_" + file.filename().string());
    SaveTextLines(target, out);
    return target;
}

}  // namespace vizmo
