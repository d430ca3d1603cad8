#include "protocol/Header.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/NumberParse.h"
#include "protocol/FieldReaders.h"

namespace vizmo {

namespace {

constexpr auto npos = std::string_view::npos;

// A two-digit version field; 255 marks digits that are not a number.
std::uint8_t versionField(std::string_view s, int start) {
    std::int32_t v = 0;
    return TryReadDecField(s, start, 2, v) ? static_cast<std::uint8_t>(v & 0xFF) : 255;
}

LoggerKind kindFromName(std::string_view name) {
    switch (name.back()) {
        case 'T':
            return LoggerKind::dTempOnly;
        case 'A':
            return LoggerKind::dAD;
        case '#':
        case '4':
            return LoggerKind::dVizmo4;
        case '3':
            return LoggerKind::dVizmo3;
        default:
            return LoggerKind::dUnknown;
    }
}

}  // namespace

void ParseHeader(std::string_view answer, FirmwareInfo& header) {
    Clear(header);
    header.DeviceName.clear();
    header.DeviceType = LoggerKind::dUnknown;
    // The configuration word belongs to one logger; a stale one from the
    // previous logger must not survive an answer that has none.
    header.ConfigWord.clear();

    const std::size_t qlt = answer.find("QLT");
    if (qlt == npos) return;
    const std::size_t nameEnd = std::min(answer.find(' ', qlt), answer.size());
    header.DeviceName = std::string(answer.substr(qlt, nameEnd - qlt));
    header.DeviceType = kindFromName(header.DeviceName);

    if (const std::size_t caret = answer.find('^'); caret != npos) {
        const std::size_t percent = answer.find('%', caret + 1);
        if (percent != npos)
            header.ConfigWord = std::string(answer.substr(caret + 1, percent - caret - 1));
        std::int32_t word = 0;
        if (header.DeviceType == LoggerKind::dUnknown &&
            TryStrToInt("$" + header.ConfigWord, word) && (word & 0x10) != 0) {
            header.DeviceType = LoggerKind::dVizmo4;
        }
    }
    if (header.DeviceType == LoggerKind::dUnknown && answer.find("QLT97") != npos) {
        header.DeviceType = LoggerKind::d97;
    }

    // Without "%" there are no version digits, which reads as "not a number".
    if (const std::size_t percent = answer.find('%'); percent != npos) {
        const int at = static_cast<int>(percent) + 1;
        header.Fw = versionField(answer, at + 1);
        header.Sub = versionField(answer, at + 4);
    } else {
        header.Fw = 255;
        header.Sub = 255;
    }
    header.Hw = 0;

    const std::size_t amp = answer.find('&');
    if (amp == npos) return;
    header.Hw = versionField(answer, static_cast<int>(amp) + 2);
    header.Serial.clear();
    // A "QLT#" logger carries "#" in its name; the serial mark comes after it.
    const std::size_t nameHash = header.DeviceName.rfind('#');
    const std::size_t hash = answer.find('#', nameHash == npos ? 0 : qlt + nameHash + 1);
    if (hash == npos) return;
    header.Serial = MidText(answer, static_cast<int>(hash) + 2, 8);
    header.Blocked = false;
    if (const std::size_t star = answer.find('*'); star != npos) {
        header.Blocked = MidText(answer, static_cast<int>(star) + 2, 1) == "!";
    }
}

FirmwareInfo ParseHeader(std::string_view answer) {
    FirmwareInfo header;
    ParseHeader(answer, header);
    return header;
}

}  // namespace vizmo
