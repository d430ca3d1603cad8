#include "sim/LoggerNb97.h"

#include <cstdio>

#include "sim/Digits.h"

namespace vizmo::sim {

namespace {

bool AllDigits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return !s.empty();
}

// The status's YYMMDD at 0-based `at`, or six zeros when it has none.
std::string StatusDate(const std::string& status, std::size_t at) {
    if (status.size() < at + 6) return "000000";
    return status.substr(at, 6);
}

}  // namespace

bool IsNbIotStatusText(std::string_view text) {
    if (text.size() != 17 && text.size() != 18) return false;
    if (text.size() == 18 && text[17] != 'S') return false;
    return text[0] == 'P' && AllDigits(text.substr(1, 2)) && text[3] == 'E' &&
           AllDigits(text.substr(4, 6)) && text[10] == 'F' && AllDigits(text.substr(11, 6));
}

std::string NbIotPageText(const Logger& logger, int page) {
    const LoggerConfig& c = logger.Config();
    switch (page) {
        case 0: {
            // status, bookmark, ID, day counter (300, low byte first), spare,
            // LED, battery
            std::string serial = c.serial;
            serial.resize(8, '0');
            return "01" + Hex(logger.Memory().bookmark & 0xFFFFFF, 6) + serial + "2C01" +
                   "00000000" + (c.led ? "01" : "00") + "5A";
        }
        case 1:
            // slot, attempt, reason, bookmark, close mark, start, stop
            return "0001"
                   "03"
                   "00"
                   "000100"
                   "000200" +
                   StatusDate(c.nbStatus, 4) + StatusDate(c.nbStatus, 11);
        case 2:
            // SIM card, signal, battery, packets, operator
            return "89420000000000000001"
                   "1F"
                   "0E10"
                   "0010"
                   "01";
        case 3:
            // start-ups, broadcast wait, broadcasts (low byte first),
            // tracking, E-UTRAN cell, signal quality RSRP/SINR/RSRQ
            return "0005"
                   "1E"
                   "102700"
                   "0003"
                   "12345678"
                   "09050012";
        default:
            return {};
    }
}

void InstallNbIotCommands(Logger& logger) {
    logger.SetCommand(
        "97", [](Logger& l, const std::string&) { return TextReply("97=" + l.Config().nbStatus); });
    logger.SetCommand("97=", [](Logger& l, const std::string& arg) {
        if (!IsNbIotStatusText(arg)) return TextReply(".");
        l.Config().nbStatus = arg;
        return TextReply("97=" + arg);
    });
    logger.SetCommand("J", [](Logger&, const std::string&) { return TextReply("J=OK"); });
    for (int page = 0; page < 4; ++page) {
        const std::string key = "/" + std::to_string(page);
        logger.SetCommand(key, [page, key](Logger& l, const std::string&) {
            return TextReply(key + "=" + NbIotPageText(l, page));
        });
    }
}

}  // namespace vizmo::sim
