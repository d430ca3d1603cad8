// Every reader of a single logger answer: field readers, identity, clock,
// live values, NB-IoT status and pages, serial, mode, LED and "H".
//
// Input: one answer text as the transaction returns it ("@Q=0ABC;..."). The
// readers that take the text after "=" get that too, and the field readers
// take their start and count from the first two bytes (as signed numbers, so
// starts below 1 and counts past the end come up).

#include <algorithm>
#include <cstring>
#include <string>

#include "base/DateTime.h"
#include "base/TextFunctions.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/Harnesses.h"
#include "protocol/Answers.h"

namespace vizmo::fuzz {

namespace {

// MidText must match a 1-based cut: a start below 1 counts as 1, and a count of zero or less, or a
// start past the end, gives empty text, while substr clips a count past the end. For example,
// "@Q=0ABC" with start 4 and count 2 gives "0A".
void FieldReaders(std::string_view s, int start, int count) {
    NeverThrows("field readers", [&] {
        const std::string field = MidText(s, start, count);
        const std::size_t from = static_cast<std::size_t>(start < 1 ? 0 : start - 1);
        const std::string expected =
            count <= 0 || from >= s.size()
                ? std::string()
                : std::string(s.substr(from, static_cast<std::size_t>(count)));
        Check(field == expected, "MidText cut the wrong characters");

        // -7 is a sentinel that a failed read must leave in place.
        std::int32_t dec = -7;
        std::int32_t hex = -7;
        const bool decOk = TryReadDecField(s, start, count, dec);
        const bool hexOk = TryReadHexField(s, start, count, hex);
        Check(decOk || dec == -7, "TryReadDecField changed the value of a failed read");
        Check(hexOk || hex == -7, "TryReadHexField changed the value of a failed read");
        // The byte readers give the low 8 bits of a successful read, and 0 otherwise.
        Check(ReadDecByte(s, start, count) == (decOk ? (dec & 0xFF) : 0), "ReadDecByte");
        Check(ReadHexByte(s, start, count) == (hexOk ? (hex & 0xFF) : 0), "ReadHexByte");
        Check(ReadHexInt(s, start, count) == (hexOk ? hex : 0), "ReadHexInt");
        // ReadDecInt falls back to 2000 on a failed read, where the others give 0.
        Check(ReadDecInt(s, start, count) == (decOk ? dec : 2000), "ReadDecInt");
        Check(ReadAddress(s) <= 0xFFFFFFu, "ReadAddress gave more than 24 bits");
    });
}

// The first input bytes, up to four, fill code, and the rest stays zero. The result must stay in
// [-128, 128) and depend only on the low 12 bits.
void Temperature(const uint8_t* data, std::size_t size) {
    std::int32_t code = 0;
    if (size > 0) std::memcpy(&code, data, std::min(size, sizeof code));
    double degrees = 0;
    NeverThrows("TempFromCode", [&] { degrees = TempFromCode(code); });
    Check(degrees >= -128.0 && degrees < 128.0, "TempFromCode outside the 12-bit range");
    Check(degrees == TempFromCode(code & 0xFFF), "TempFromCode looked past the low 12 bits");
}

// The fields are preset so any change by the parser shows. An answer without "QLT" must leave the
// kind unknown.
void Identity(std::string_view s) {
    FirmwareInfo header;
    header.jrnHw = 209;
    header.FirmwareFile = "kept";
    NeverThrows("ParseHeader", [&] { ParseHeader(s, header); });
    Check(header.jrnHw == 209 && header.FirmwareFile == "kept",
          "ParseHeader touched the adapter or firmware-file fields");
    if (s.find("QLT") == std::string_view::npos)
        Check(header.DeviceType == LoggerKind::dUnknown, "a kind from an answer without QLT");
}

// Both separators are tried, since replies may carry the date after "=" or after ";".
void Clock(std::string_view s) {
    for (const std::string_view separator : {"=", ";"}) {
        ClockReading r;
        NeverThrows("ParseDateTimeReply", [&] { r = ParseDateTimeReply(s, separator); });
        // Two characters read at most 99, so 81-99 are the seconds above 80.
        Check(r.ss <= 80 || r.ss > 99, "ParseDateTimeReply kept a second above 80");
        Check(r.Rep.empty(), "ParseDateTimeReply filled Rep");
        // Without the separator, the reply must count as read and every date field must stay zero.
        if (s.find(separator) == std::string_view::npos) {
            Check(r.Result && r.year == 0 && r.month == 0 && r.day == 0 && r.timezone == 0,
                  "ParseDateTimeReply filled a record from an answer without the separator");
        }
        DateTime dt = 0;
        bool ok = false;
        NeverThrows("TryDateTimeOfReply", [&] { ok = TryDateTimeOfReply(r, dt); });
        // A successful conversion must decode back to exactly the reply's fields.
        if (ok) {
            const DateTimeParts p = DecodeDateTime(dt);
            Check(p.year == r.year && p.month == r.month && p.day == r.day && p.hour == r.hh &&
                      p.minute == r.mm && p.second == r.ss,
                  "TryDateTimeOfReply gave another date-time than the reply's");
        }
    }
}

// Every kind up to d97 is tried, with the record preset to marker values. Only a convert error
// whose message IsValuesError accepts, given whether the text holds a NUL, may escape.
void Values(std::string_view text) {
    const auto documented = [&](std::string_view message) {
        return IsValuesError(message, HasNul(text));
    };
    for (int type = 0; type <= static_cast<int>(LoggerKind::d97); ++type) {
        Measurement info;
        info.DeviceType = static_cast<LoggerKind>(type);
        info.Msg = "before";
        info.hum = -5;
        info.t1 = -6;
        const bool returned = ThrowsOnlyConvertError(
            "ParseValuesReply", [&] { ParseValuesReply(text, info); }, documented);
        // When the parser raised, the record must still hold the markers.
        if (!returned) {
            Check(info.Msg == "before" && info.hum == -5 && info.t1 == -6 &&
                      info.DeviceType == static_cast<LoggerKind>(type),
                  "ParseValuesReply changed the record before raising");
        }
    }
}

void NbIot(std::string_view s, std::string_view afterEquals) {
    Measurement info;
    bool filled = false;
    NeverThrows("ParseStatus97", [&] { filled = ParseStatus97(s, info); });
    // An answer holding "@." is a refusal and must leave Full97 empty. Any other answer must keep
    // exactly the text after "=".
    if (s.find("@.") != std::string_view::npos) {
        Check(!filled && info.Full97.empty(), "ParseStatus97 took a refusal");
    } else {
        Check(filled && info.Full97 == afterEquals, "ParseStatus97 kept another text");
    }

    const auto documented = [&](std::string_view message) {
        return IsHexIntegerError(message, HasNul(afterEquals));
    };
    NbDiagnosticPages pages;
    for (int page = -1; page <= 4; ++page) {
        // Pages -1 and 4 lie outside 0..3 and must not throw at all. Pages 0..3 may throw only the
        // documented hex-integer errors.
        if (page < 0 || page > 3) {
            NeverThrows("ParsePage97 of no page", [&] { ParsePage97(page, afterEquals, pages); });
            continue;
        }
        ThrowsOnlyConvertError(
            "ParsePage97", [&] { ParsePage97(page, afterEquals, pages); }, documented);
    }
}

void SmallAnswers(std::string_view s) {
    NeverThrows("small answers", [&] {
        const std::string serial = SerialFromReply(s);
        Check(serial.size() <= 8, "SerialFromReply took more than 8 characters");
        // SerialErrorText runs only on text that IsSerialText rejects.
        if (!IsSerialText(serial)) SerialErrorText(serial);
        const ModeReply mode = ParseModeReply(s);
        Check(mode.digits.size() <= 2, "ParseModeReply took more than 2 digits");
        Check(mode.ok == mode.error.empty(), "ParseModeReply: error text and ok disagree");
        LedLitFromReply(s);
        std::int32_t dendro = 0;
        TryDendroFromReply(s, dendro);
        HumFromReply(s);
    });
}

}  // namespace

// start and count come from the first two bytes as signed 8-bit numbers, from -128 to 127. They
// default to 1 and 2 for shorter inputs, so bytes 0xFF and 0x05 give start -1 and count 5.
int LoggerAnswers(const uint8_t* data, std::size_t size) {
    const std::string_view input = AsText(data, size);
    const std::string afterEquals = TextAfter("=", input);
    const int start = size > 0 ? static_cast<int8_t>(data[0]) : 1;
    const int count = size > 1 ? static_cast<int8_t>(data[1]) : 2;

    // Each text reader runs on the whole answer and on the text after "=".
    for (const std::string_view s : {input, std::string_view(afterEquals)}) {
        FieldReaders(s, start, count);
        Identity(s);
        Clock(s);
        SmallAnswers(s);
    }
    Temperature(data, size);
    // The value parser gets the text after "=" first, then the whole answer.
    Values(afterEquals);
    Values(input);
    NbIot(input, afterEquals);
    return 0;
}

}  // namespace vizmo::fuzz
