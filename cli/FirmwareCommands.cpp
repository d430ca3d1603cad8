// The firmware files: inspecting containers and logger firmware files, and
// making containers. The flashing commands are in FirmwareFlash.cpp.

#include "cli/FirmwareCommands.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/Configuration.h"
#include "base/NumberFormat.h"
#include "base/NumberParse.h"
#include "base/OutputFile.h"
#include "base/Strings.h"
#include "link/FirmwareContainer.h"
#include "link/LoggerFirmwareFile.h"

namespace vizmo::cli {

namespace {

namespace fs = std::filesystem;

// The prefix of every error line these commands print.
constexpr const char* kProgram = "vizmo-cli";
// The adapter's firmware table keeps this many version groups.
constexpr std::size_t kTableSize = 20;

// Keeps only the low byte and prints it as two hex digits after "$"; for example, 0x1AB prints the
// digits of 0xAB.
std::string Hex2(int value) {
    return "$" + IntToHex(static_cast<std::uint64_t>(value & 0xFF), 2);
}

bool ReadBytes(const fs::path& file, std::vector<std::uint8_t>& bytes, std::string& why) {
    // errno is cleared first, so the system's reason is given only when opening the file actually
    // set errno; otherwise the generic text is used.
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        why = errno != 0 ? std::strerror(errno) : "cannot be opened";
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reading stops at end of file by setting eof and fail, which is expected; only bad() marks a
    // real read error.
    if (in.bad()) {
        why = "read error";
        return false;
    }
    return true;
}

// A logger firmware file is plain text; a container is cipher text, whose
// header alone is all printable in about one file of five million.
bool LooksLikeText(std::span<const std::uint8_t> bytes) {
    // An empty input counts as text, since all_of is true on no bytes, so an empty file takes the
    // logger-firmware path.
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) {
        return (b >= 0x20 && b < 0x7F) || b == '\r' || b == '\n' || b == '\t';
    });
}

// Searches only up to the first CR or LF. A file with no line break is searched whole.
bool FirstLineHas(std::span<const std::uint8_t> bytes, const std::string& part) {
    const auto end = std::find_if(bytes.begin(), bytes.end(),
                                  [](std::uint8_t b) { return b == '\r' || b == '\n'; });
    return std::search(bytes.begin(), end, part.begin(), part.end()) != end;
}

std::string RecordProblem(const PayloadScan& scan) {
    // The adapter link's own words for the two faults.
    return Format("%s at record %d",
                  scan.badStatus == RecordStatus::NotHex
                      ? "Cannot convert to HEXA from encrypted stream"
                      : "Wrong CRC.",
                  static_cast<int>(scan.badRecord));
}

// The version groups in file order, the newest firmware of each hardware
// marked: what flashing that hardware would pick.
void PrintVersionTable(std::ostream& out, const PayloadScan& scan) {
    // Only groups that write frames (written > 0) compete for "newest". For hardware 3 with fw 5
    // writing 10 frames and fw 7 writing 0, fw 5 is marked. Two groups with the same hardware and
    // firmware are both marked.
    std::map<int, int> newest;
    for (const FirmwareVersion& v : scan.versions)
        if (v.written > 0) newest[v.hw] = std::max(newest[v.hw], static_cast<int>(v.fw));
    out << "Hardware   Firmware   Records   Frames\n";
    std::size_t records = 0;
    // The record total adds up every group, including groups that write no frames.
    for (const FirmwareVersion& v : scan.versions) {
        records += static_cast<std::size_t>(v.records);
        std::string line =
            Format("%-10s %-10s %7d  %7d", std::to_string(v.hw) + " (" + Hex2(v.hw) + ")",
                   std::to_string(v.fw) + " (" + Hex2(v.fw) + ")", v.records, v.written);
        const auto it = newest.find(v.hw);
        if (it != newest.end() && it->second == v.fw)
            line += "   newest for hardware " + std::to_string(v.hw);
        out << line << "\n";
    }
    out << scan.versions.size() << " version group" << (scan.versions.size() == 1 ? "" : "s")
        << ", " << records << " record" << (records == 1 ? "" : "s")
        << "; frames are the records a flash writes (code address not 0)\n";
    // The count printed above still includes every group; only this note says the table holds 20.
    if (scan.versions.size() > kTableSize)
        out << "Note: the adapter's firmware table keeps the first " << kTableSize
            << " version groups only.\n";
}

int InspectLoggerFirmware(CommandContext& context, const fs::path& file) {
    const LoggerFirmwareFile firmware = ReadLoggerFirmwareFile(file);
    if (!firmware.problem.empty()) {
        context.err() << kProgram << ": " << firmware.problem << "\n";
        return kExitFailed;
    }
    const LoggerFirmwareHeader& h = firmware.header;
    std::ostream& out = context.out();
    out << "Logger firmware file: " << file.string() << "\n"
        << "Header:    " << firmware.lines.front() << "\n"
        << "Version:   " << Format("%d.%.2d", int(h.fw), int(h.sub)) << "\n"
        << "Hardware:  " << int(h.hw) << "\n"
        << "Note:      " << h.note << "\n"
        << "Lines:     " << firmware.lines.size() << "\n";
    return kExitOk;
}

int InspectContainer(CommandContext& context, const FirmwareArgs& args, const fs::path& file,
                     const std::vector<std::uint8_t>& bytes) {
    const std::string phrase = FirmwarePassPhrase(context, args);
    // An empty phrase has already been reported by FirmwarePassPhrase, so this returns without a
    // message.
    if (phrase.empty()) return kExitFailed;
    std::vector<std::uint8_t> plain;
    if (!DecryptContainer(bytes, phrase, plain)) {
        context.err() << kProgram << ": " << file.string()
                      << " is too short for a firmware container\n";
        return kExitFailed;
    }
    const PayloadScan scan = ScanPayload(plain);
    // The decrypted payload is wiped as soon as it has been scanned; everything after works from
    // the scan alone.
    WipeBytes(plain.data(), plain.size());
    // An incomplete scan is the sign of a wrong pass phrase or a damaged file, since both break
    // records.
    if (!scan.complete) {
        context.err() << kProgram << ": " << file.string()
                      << " cannot be verified: " << RecordProblem(scan)
                      << " (wrong pass phrase or damaged file)\n";
        return kExitFailed;
    }
    if (scan.versions.empty()) {
        context.err() << kProgram << ": " << file.string() << " holds no firmware records\n";
        return kExitFailed;
    }
    context.out() << "Adapter firmware container: " << file.string() << "\n";
    PrintVersionTable(context.out(), scan);
    return kExitOk;
}

// Only --pass-phrase is accepted, with exactly one FILE. A first line containing "TUP", or content
// that is all printable, goes to the logger-firmware path; anything else is treated as a
// container.
int InspectCommand(CommandContext& context) {
    const FirmwareArgs args =
        ParseFirmwareArgs("firmware inspect", context.args(), FirmwareArgs::kPassPhrase);
    if (args.files.size() != 1) throw UsageError("'firmware inspect' takes one FILE");
    const fs::path file = args.files.front();
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!ReadBytes(file, bytes, why)) {
        context.err() << kProgram << ": " << file.string() << " cannot be read: " << why << "\n";
        return kExitFailed;
    }
    if (FirstLineHas(bytes, "TUP") || LooksLikeText(bytes))
        return InspectLoggerFirmware(context, file);
    return InspectContainer(context, args, file, bytes);
}

// ---- make-container --------------------------------------------------------------

// The records of a text file, 16 hexadecimal digits a line (blank lines
// skipped), each followed by CR LF as a container holds them. False, with
// the line and the fault in `why`, at the first line that is no sound record.
bool ReadRecordFile(const fs::path& file, std::string& payload, std::size_t& count,
                    std::string& why) {
    std::vector<std::string> lines;
    try {
        // A failure of LoadTextLines becomes the `why` text instead of escaping as an exception.
        lines = LoadTextLines(file);
    } catch (const std::exception& e) {
        why = e.what();
        return false;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string record = Trim(lines[i]);
        if (record.empty()) continue;
        // Line numbers are 1-based and count blank lines too, because i indexes all the lines of
        // the file.
        const std::string where = file.string() + ":" + std::to_string(i + 1) + ": ";
        // The length is checked before decoding, so DecodeRecord only ever sees 16 characters.
        if (record.size() != 16) {
            why = where + "a record is 16 hexadecimal digits, not " +
                  std::to_string(record.size()) + " characters";
            return false;
        }
        FirmwareRecord r;
        const std::span<const std::uint8_t> bytes(
            reinterpret_cast<const std::uint8_t*>(record.data()), record.size());
        switch (DecodeRecord(bytes, r)) {
            case RecordStatus::NotHex:
                why = where + "a record is 16 hexadecimal digits: '" + record + "'";
                return false;
            case RecordStatus::BadCheck:
                // The reported value is the record's own check byte, and the expected one is
                // RecordCheckByte computed over the decoded record.
                why = where + "the check byte is " + Hex2(r.check) + ", the record needs " +
                      Hex2(RecordCheckByte(r));
                return false;
            case RecordStatus::Ok:
                break;
        }
        // Records from all files gather into one payload and one count, in argument order. The
        // first bad line in any file stops everything before a byte is written.
        payload += record + "\r\n";
        ++count;
    }
    return true;
}

ContainerBlock RandomBlock(std::random_device& random) {
    ContainerBlock block{};
    // Each byte of the block takes the low 8 bits of one random_device draw.
    for (std::uint8_t& b : block) b = static_cast<std::uint8_t>(random() & 0xFF);
    return block;
}

// Works in this order: options, pass phrase, reading and checking every RECORDS file, encrypting
// with two fresh random blocks, writing the output, then reporting. Files holding only blank lines
// reach the count == 0 refusal.
int MakeContainerCommand(CommandContext& context) {
    const FirmwareArgs args = ParseFirmwareArgs("firmware make-container", context.args(),
                                                FirmwareArgs::kPassPhrase | FirmwareArgs::kOut);
    if (args.out.empty()) throw UsageError("'firmware make-container' needs --out FILE");
    if (args.files.empty())
        throw UsageError("'firmware make-container' needs one or more RECORDS files");
    const std::string phrase = FirmwarePassPhrase(context, args);
    if (phrase.empty()) return kExitFailed;

    std::string payload;
    std::size_t count = 0;
    for (const std::string& name : args.files) {
        std::string why;
        if (!ReadRecordFile(name, payload, count, why)) {
            context.err() << kProgram << ": " << why << "\n";
            return kExitFailed;
        }
    }
    if (count == 0) {
        context.err() << kProgram << ": no records in the RECORDS files\n";
        return kExitFailed;
    }

    const std::vector<std::uint8_t> plain(payload.begin(), payload.end());
    std::random_device random;
    const std::vector<std::uint8_t> container =
        EncryptContainer(RandomBlock(random), RandomBlock(random), plain, phrase);
    // A file is put in place whole, so no half-written container is ever
    // left under its name.
    std::optional<OutputFile> out;
    context.OpenOutput(out, args.out);
    // Writes nothing under the output's name until Commit below.
    out->Write(std::string_view(reinterpret_cast<const char*>(container.data()), container.size()));
    out->Commit();
    // The report goes to the stream ReportFor picks for the output name, not to context.out().
    std::ostream& report = context.ReportFor(args.out);
    report << "Adapter firmware container: " << CommandContext::OutputName(args.out) << "\n";
    // The table is built by scanning the plain payload, so it shows exactly what the container
    // holds.
    PrintVersionTable(report, ScanPayload(plain));
    return kExitOk;
}

}  // namespace

// Words that do not start with "--" are files, kept in order even after options. An option is
// accepted only when its bit is in `allowed`; otherwise it is reported as unknown, even when
// another firmware command knows it. A repeated option keeps its last value.
FirmwareArgs ParseFirmwareArgs(const std::string& command, const std::vector<std::string>& args,
                               unsigned allowed) {
    FirmwareArgs result;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!arg.starts_with("--")) {
            result.files.push_back(arg);
            continue;
        }
        const std::size_t equals = arg.find('=');
        // The name is the text between "--" and the first '='. For "--out=a", equals is 5 and the
        // length is 3, giving "out". A bare "--" gives an empty name and ends as an unknown
        // option.
        const std::string name = arg.substr(2, equals == std::string::npos ? arg.npos : equals - 2);
        const bool written = equals != std::string::npos;
        const auto value = [&]() -> std::string {
            std::string text;
            if (written) {
                text = arg.substr(equals + 1);
            } else {
                if (i + 1 >= args.size()) throw UsageError("option '--" + name + "' needs a value");
                // The separate form consumes the next word whatever it is, so "--out --force" sets
                // out to "--force".
                text = args[++i];
            }
            // An empty value is refused in both forms, for example "--out=" or "--out ''".
            if (text.empty()) throw UsageError("option '--" + name + "' needs a value");
            return text;
        };
        const auto known = [&](FirmwareArgs::Option option) { return (allowed & option) != 0; };
        if (name == "pass-phrase" && known(FirmwareArgs::kPassPhrase)) {
            result.passPhrase = value();
        } else if (name == "out" && known(FirmwareArgs::kOut)) {
            result.out = value();
        } else if (name == "force" && known(FirmwareArgs::kForce)) {
            // Even "--force=" with nothing after the '=' is refused.
            if (written) throw UsageError("option '--force' takes no value");
            result.force = true;
        } else if (name == "wait" && known(FirmwareArgs::kWait)) {
            const std::string text = value();
            std::int32_t seconds = 0;
            // Accepts only whole numbers from 1 to 3600; text TryStrToInt cannot read gets the
            // same message.
            if (!TryStrToInt(text, seconds) || seconds < 1 || seconds > 3600)
                throw UsageError("option '--wait' expects a whole number from 1 to 3600, not '" +
                                 text + "'");
            result.waitSeconds = seconds;
        } else {
            throw UsageError("'" + command + "' knows no option '--" + name + "'");
        }
    }
    return result;
}

std::string FirmwarePassPhrase(CommandContext& context, const FirmwareArgs& args) {
    // A --pass-phrase value always wins, and it is never empty because the parser refuses empty
    // values.
    if (args.passPhrase) return *args.passPhrase;
    const std::string& configured = context.Config().FirmwarePassPhrase;
    // When the configuration has none, the message is printed and the empty string is returned;
    // every caller treats empty as failure.
    if (configured.empty())
        context.err() << kProgram
                      << ": no pass phrase for adapter firmware containers is set: give "
                         "--pass-phrase, or set FWPASSPHRASE in [OPTIONS] of "
                      << context.ConfigFile().string() << "\n";
    return configured;
}

void AddFirmwareCommands(CommandRegistry& commands) {
    commands.Add({"firmware inspect",
                  "show a firmware container's version table or a logger firmware file's "
                  "header: FILE [--pass-phrase P]",
                  InspectCommand});
    commands.Add({"firmware make-container",
                  "make an adapter firmware container from record files: --out FILE|- "
                  "[--pass-phrase P] RECORDS...",
                  MakeContainerCommand});
    commands.Add({"firmware flash-adapter",
                  "flash the adapter with the container's newest firmware when it is newer: "
                  "[FILE] [--force] [--pass-phrase P] [--wait SECONDS]",
                  FlashAdapterCommand});
    commands.Add({"firmware flash-logger",
                  "flash the first logger with a logger firmware file when it is newer: FILE "
                  "[--force] [--wait SECONDS]",
                  FlashLoggerCommand});
#ifdef VIZMO_UPDATE_CHECK
    // "check-update" is registered only when VIZMO_UPDATE_CHECK is defined.
    commands.Add({"firmware check-update",
                  "fetch newer logger firmware files and the adapter container from the update "
                  "server (UPDATEURL, VIZMO_UPDATE_URL) into the program folder's fw/",
                  CheckUpdateCommand});
#endif
}

}  // namespace vizmo::cli
