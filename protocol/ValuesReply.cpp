/*
 * Decodes the five hexadecimal fields of a values answer into a Measurement. All five are parsed
 * before anything is written; then a 0ADC second field selects the packed dendrometer /
 * thermometer layout and names the kind, and the kind decides which record fields are filled and
 * what Msg shows.
 */
#include "protocol/ValuesReply.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/Errors.h"
#include "base/NumberFormat.h"
#include "base/NumberParse.h"
#include "base/Strings.h"
#include "base/TextFunctions.h"
#include "protocol/FieldReaders.h"

namespace vizmo {

namespace {

// Second-field value that marks the packed layout of dendrometers and thermometer-only loggers.
constexpr std::int32_t kAdcMarker = 0xADC;

}  // namespace

bool ParseValuesReply(std::string_view text, Measurement& info) {
    std::vector<std::string> parts;
    SplitText(Trim(text), ";", parts, true);
    // Missing fields become empty strings; "$" plus an empty string does not parse, so a short
    // answer throws naming its first missing field.
    parts.resize(std::max<std::size_t>(parts.size(), 5));

    static constexpr std::array<const char*, 5> kMessages = {
        "Cannot convert %s to hum", "Cannot convert %s to t1", "Cannot convert %s to t2",
        "Cannot convert %s to t3", "Cannot convert %s to mvs"};
    std::array<std::int32_t, 5> f{};
    // Every field is checked before the record is touched, so a throw leaves `info` exactly as it
    // was, RawFields included.
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (!TryStrToInt("$" + parts[i], f[i])) throw ConvertError(Format(kMessages[i], parts[i]));
    }
    const std::string& f0 = parts[0];
    const std::string& f2 = parts[2];

    info.RawFields = parts[0] + parts[1] + parts[2] + parts[3];
    // With the marker the kind comes from the answer: "0133;0ADC;0330" has "3" third in f0 and
    // second in f2, and the third digit "3" of f2 means dAD; "1" there means dTempOnly, anything
    // else is an error.
    if (f[1] == kAdcMarker) {
        // A genuine dendrometer or thermometer answer has the same digit third
        // in f0 and second in f2; the third digit of f2 names the kind.
        if (MidText(f0, 3, 1) != MidText(f2, 2, 1)) {
            info.DevError = LoggerError::dError;
            return false;
        }
        const std::string kind = MidText(f2, 3, 1);
        if (kind == "3") {
            info.DeviceType = LoggerKind::dAD;
        } else if (kind == "1") {
            info.DeviceType = LoggerKind::dTempOnly;
        } else {
            info.DevError = LoggerError::dError;
            return false;
        }
    } else if (info.DeviceType == LoggerKind::dUnknown) {
        info.DeviceType = LoggerKind::dVizmo4;
    }

    switch (info.DeviceType) {
        case LoggerKind::dAD:
        // A kind taken from the answer replaces any preset, so a marker answer read with dAdMicro
        // preset comes back as dAD; a dAdMicro record only reaches this branch when the answer
        // lacks the marker.
        case LoggerKind::dAdMicro: {
            info.hum = 0;
            info.tt1 = static_cast<std::uint16_t>(f[3]);
            info.tt2 = 0;
            info.tt3 = 0;
            info.t2 = info.TmpNan;
            info.t3 = info.TmpNan;
            info.t1 = TempFromCode(f[3]);
            // The ADC count is split over the leading digits of f0 and f2.
            std::int32_t adc = 0;
            if (!TryStrToInt("$" + MidText(f0, 1, 2) + MidText(f2, 1, 2), adc)) adc = 0;
            info.adc = adc;
            info.hum = adc;
            info.Msg = Format("T1=%2.1f, ADC=%d", info.t1, info.adc);
            break;
        }
        // Neither hum nor mvs is written here, so both keep their earlier values.
        case LoggerKind::dTempOnly:
            info.tt1 = static_cast<std::uint16_t>(f[3]);
            info.tt2 = 0;
            info.tt3 = 0;
            info.t2 = info.TmpNan;
            info.t3 = info.TmpNan;
            info.t1 = TempFromCode(f[3]);
            info.Msg = Format("T1=%2.1f", info.t1);
            break;
        // Every other kind uses the plain layout: moisture, three temperature codes and the status
        // as mvs.
        default:
            info.hum = f[0];
            info.tt1 = static_cast<std::uint16_t>(f[1]);
            info.tt2 = static_cast<std::uint16_t>(f[2]);
            info.tt3 = static_cast<std::uint16_t>(f[3]);
            info.t1 = TempFromCode(f[1]);
            info.t2 = TempFromCode(f[2]);
            info.t3 = TempFromCode(f[3]);
            info.mvs = f[4];
            info.Msg =
                Format("T1=%2.1f, T2=%2.1f, T3=%2.1f hum=%d", info.t1, info.t2, info.t3, info.hum);
            break;
    }
    return true;
}

}  // namespace vizmo
