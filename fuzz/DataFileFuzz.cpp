// A data file as the file list and the views read it: the line reader, the
// scan, the date format, the summary and the loading, and the fast line
// decoder against the general one.
//
// Input: the file's bytes.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/Strings.h"
#include "fuzz/DataFuzzSupport.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/Harnesses.h"
#include "viewer/DataFile.h"
#include "viewer/DataLineReader.h"
#include "viewer/DateFormatDetect.h"
#include "viewer/TextLineReader.h"

namespace vizmo::fuzz {

namespace {

// Lines compared between the two decoders; the rest of a big input only
// costs time.
constexpr std::size_t kComparedLines = 300;

// Reads the whole file through TextLineReader with the given buffer size, keeping each line as a
// copy. After the last line, the reader's own line number must equal the number of lines it handed
// out.
std::vector<std::string> ReadAllLines(const std::filesystem::path& file, std::size_t bufferSize) {
    std::vector<std::string> lines;
    NeverThrows("TTextLineReader", [&] {
        TextLineReader reader(file, bufferSize);
        std::string_view line;
        while (reader.Next(line)) lines.emplace_back(line);
        Check(reader.LineNumber() == lines.size(), "TTextLineReader miscounted its lines");
    });
    return lines;
}

// The two records and tick ranges are made once and reused for every line, so both decoders always
// start from the same carried-over objects. The fast decoder is asked for the date-time parts
// (true), so Same compares those too.
void CompareDecoders(const std::vector<std::string>& lines, const DateFormat& format) {
    NeverThrows("line decoders", [&] {
        DataLineDecoder decoder(format);
        LoadRecord fast;
        LoadRecord general;
        TickRange fastTicks;
        TickRange generalTicks;
        // Only the first kComparedLines lines are decoded; a longer input adds time, not coverage.
        for (std::size_t i = 0; i < lines.size() && i < kComparedLines; ++i) {
            const bool a = decoder.Decode(lines[i], fast, fastTicks, true);
            const bool b = ParseDataLine(lines[i], format, general, generalTicks);
            Check(a == b && Same(fast, general) && fastTicks.minTick == generalTicks.minTick &&
                      fastTicks.maxTick == generalTicks.maxTick,
                  "TDataLineDecoder and ParseDataLine disagree on line " + std::to_string(i) +
                      " in format " + format.longDatePattern);
        }
    });
}

// Checks LoadDataFile's columns. There must be no more records than file lines, and all eight
// columns must have one entry a record. idx must strictly ascend, and each displayed row must
// index a record, with the rows in strictly ascending order.
void CheckColumns(const MeasurementColumns& cols, std::size_t lineCount) {
    const std::size_t n = cols.size();
    Check(n <= lineCount, "LoadDataFile gave more records than lines");
    Check(cols.idx.size() == n && cols.gtm.size() == n && cols.t1.size() == n &&
              cols.t2.size() == n && cols.t3.size() == n && cols.hum.size() == n &&
              cols.mvs.size() == n && cols.ErFlag.size() == n,
          "LoadDataFile columns of different lengths");
    // is_sorted with no equal neighbours means strictly increasing: 1,2,2 passes is_sorted but
    // fails adjacent_find.
    Check(std::is_sorted(cols.idx.begin(), cols.idx.end()) &&
              std::adjacent_find(cols.idx.begin(), cols.idx.end()) == cols.idx.end(),
          "LoadDataFile line numbers not ascending");
    for (std::size_t r = 0; r < cols.displayedRows.size(); ++r) {
        // For r == 0 there is no earlier row to compare, so only the bound is checked.
        Check(cols.displayedRows[r] < n &&
                  (r == 0 || cols.displayedRows[r - 1] < cols.displayedRows[r]),
              "LoadDataFile displayed rows wrong");
    }
}

}  // namespace

int DataFile(const uint8_t* data, std::size_t size) {
    const std::filesystem::path file = ScratchFolder() / "data_94123456_fuzz.csv";
    WriteFile(file, AsText(data, size));

    // The streaming reader gives the lines the whole-file reader gives, also
    // when a line does not fit its buffer.
    std::vector<std::string> lines;
    NeverThrows("LoadTextLines", [&] { lines = LoadTextLines(file); });
    // A 3-byte buffer makes nearly every line span several refills. A 64-byte buffer makes long
    // lines span refills and short ones fit.
    Check(ReadAllLines(file, 3) == lines,
          "TTextLineReader (3-byte buffer) and LoadTextLines differ");
    Check(ReadAllLines(file, 64) == lines,
          "TTextLineReader (64-byte buffer) and LoadTextLines differ");

    FileScan scan;
    NeverThrows("ScanDataFile", [&] { scan = ScanDataFile(file); });
    Check(scan.sample.lineCount == lines.size(), "ScanDataFile miscounted the lines");
    // One line is sampled every kStep lines, starting with the first, so the count is lines
    // divided by kStep, rounded up. With a step of 10, 25 lines give (25 + 9) / 10 = 3 samples,
    // and 0 lines give 0.
    Check(scan.sample.lines.size() == (lines.size() + LineSample::kStep - 1) / LineSample::kStep,
          "ScanDataFile sampled the wrong number of lines");

    DateFormat format;
    // detected is true only when FormatOfFile returned; otherwise format keeps its default value
    // and the detected-format comparison below is skipped.
    const bool detected = ThrowsAsDetection("FormatOfFile", [&] { format = FormatOfFile(scan); });
    ThrowsAsDetection("DetectDateFormat", [&] { DetectDateFormat(lines); });
    ThrowsAsDetection("ReadFileSummary", [&] { ReadFileSummary(file); });
    ThrowsAsDetection("LoadDataFile",
                      [&] { CheckColumns(LoadDataFile(file, 45300, 45400), lines.size()); });

    // The decoders must agree in whatever format a file is read, the
    // detected one and the usual ones alike.
    if (detected) CompareDecoders(lines, format);
    // Compares once in the default-constructed format and once in a year-first one with slashes.
    CompareDecoders(lines, DateFormat{});
    DateFormat yearFirst;
    yearFirst.shortDatePattern = "yyyy/mm/dd";
    yearFirst.dateSeparator = '/';
    yearFirst.longDatePattern = "yyyy/mm/dd hh:nn:ss";
    CompareDecoders(lines, yearFirst);

    // Field 1 of the first line, split at the separator found in that line, goes to the guesser.
    // Only the text after its first blank reaches ParseTimeText, which may throw only
    // ConvertError.
    if (!lines.empty()) {
        const std::vector<std::string_view> fields =
            SplitFields(lines[0], FieldSeparatorOf(lines[0]));
        if (fields.size() >= 2) {
            NeverThrows("GuessDateFormat", [&] { GuessDateFormat(fields[1]); });
            const std::size_t blank = fields[1].find(' ');
            if (blank != std::string_view::npos)
                ThrowsOnlyConvertError("ParseTimeText",
                                       [&] { ParseTimeText(fields[1].substr(blank + 1)); });
        }
    }
    return 0;
}

}  // namespace vizmo::fuzz
