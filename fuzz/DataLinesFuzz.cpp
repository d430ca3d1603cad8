// The lines of a data file without the file: date-format detection and
// guessing, time texts, and the fast line decoder against the general one,
// in the detected format and in one the input picks. The file readers run
// in DataFile; this one runs many times faster, for the line readers' sake.
//
// Input: byte 0 picks a date format (below); the rest is the file's text,
// split into lines at CR LF, LF or CR.

#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/DataFuzzSupport.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/Harnesses.h"
#include "viewer/DataLineReader.h"
#include "viewer/DateFormatDetect.h"

namespace vizmo::fuzz {

namespace {

struct FormatChoice {
    const char* date;
    char dateSeparator;
    const char* time;
};

// The shapes the detection produces, and a few a user may have chosen.
constexpr std::array<FormatChoice, 8> kFormats = {{
    {"dd.mm.yyyy", '.', "hh:nn:ss"},
    {"yyyy.mm.dd", '.', "hh:nn"},
    {"mm/dd/yyyy", '/', "hh:nn:ss AMPM"},
    {"dd/mm/yyyy", '/', "hh:nn"},
    {"yyyy-mm-dd", '-', "hh:nn:ss"},
    {"d.m.yy", '.', "h:n:s"},
    {"yyyy/mm/dd", '/', "hh:nn:ss.zzz"},
    {"mm.dd.yyyy", '.', "hh:nn:ss"},
}};

DateFormat Chosen(uint8_t b) {
    const FormatChoice& c = kFormats[b % kFormats.size()];
    DateFormat f;
    f.shortDatePattern = c.date;
    f.dateSeparator = c.dateSeparator;
    f.longTimePattern = c.time;
    f.longDatePattern = std::string(c.date) + " " + c.time;
    return f;
}

std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t stop = text.find_first_of("\r\n", from);
        if (stop == std::string_view::npos) {
            lines.emplace_back(text.substr(from));
            break;
        }
        lines.emplace_back(text.substr(from, stop - from));
        from = stop + 1;
        if (text[stop] == '\r' && from < text.size() && text[from] == '\n') ++from;
    }
    return lines;
}

void CompareDecoders(const std::vector<std::string>& lines, const DateFormat& format) {
    NeverThrows("line decoders", [&] {
        for (const bool withParts : {true, false}) {
            DataLineDecoder decoder(format);
            LoadRecord fast;
            LoadRecord general;
            TickRange fastTicks;
            TickRange generalTicks;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const bool a = decoder.Decode(lines[i], fast, fastTicks, withParts);
                const bool b = ParseDataLine(lines[i], format, general, generalTicks);
                Check(a == b && Same(fast, general, withParts) &&
                          fastTicks.minTick == generalTicks.minTick &&
                          fastTicks.maxTick == generalTicks.maxTick,
                      "TDataLineDecoder and ParseDataLine disagree on line " + std::to_string(i) +
                          " in format " + format.longDatePattern);
            }
        }
    });
}

}  // namespace

int DataLines(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::vector<std::string> lines = Lines(AsText(data + 1, size - 1));

    std::optional<DateFormat> detected;
    ThrowsAsDetection("DetectDateFormat", [&] { detected = DetectDateFormat(lines); });
    if (detected) CompareDecoders(lines, *detected);
    CompareDecoders(lines, Chosen(data[0]));

    for (std::size_t i = 0; i < lines.size() && i < 4; ++i) {
        const std::vector<std::string_view> fields =
            SplitFields(lines[i], FieldSeparatorOf(lines[i]));
        if (fields.size() < 2) continue;
        NeverThrows("GuessDateFormat", [&] {
            const DateFormat guessed = GuessDateFormat(fields[1]);
            DateTime dt = 0;
            guessed.TryParse(fields[1], dt);
        });
        const std::size_t blank = fields[1].find(' ');
        if (blank != std::string_view::npos)
            ThrowsOnlyConvertError("ParseTimeText",
                                   [&] { ParseTimeText(fields[1].substr(blank + 1)); });
        if (i > 0) {
            const std::vector<std::string_view> first =
                SplitFields(lines[0], FieldSeparatorOf(lines[0]));
            if (first.size() >= 2)
                ThrowsAsDetection("FindChangingPart", [&] {
                    const int part = FindChangingPart(first[1], fields[1]);
                    Check(part >= -1 && part <= 2, "FindChangingPart named no part");
                });
        }
    }
    return 0;
}

}  // namespace vizmo::fuzz
