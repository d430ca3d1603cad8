/*
 * Keeps a download's data, binary, command and diagnostic lines plus the measurement and
 * diagnostic tables, and writes the lines to CSV files whose names come from the file mask. Every
 * public method takes mutex_; the *Locked helpers and FolderFor/SerialText expect the caller to
 * hold it already. Any file name passes through prepFileNameLocked, which picks the first name not
 * yet present in the folder. The command log goes to commandLog_ after each change once a positive
 * serial and a command file name are known. DataModule hands out the single shared instance.
 */
#include "store/Tdmd.h"

#include <filesystem>
#include <ostream>
#include <stdexcept>

#include "base/DateTime.h"
#include "base/FormatSettings.h"
#include "base/NumberFormat.h"
#include "base/Paths.h"
#include "base/Strings.h"
#include "store/DataLine.h"
#include "store/FileMask.h"
#include "store/KKChunk.h"

namespace vizmo {

namespace fs = std::filesystem;

namespace {

// Uses the error-code overload, so an unreadable path gives false instead of throwing.
bool DirectoryExists(const std::string& folder) {
    std::error_code ec;
    return !folder.empty() && fs::is_directory(folder, ec);
}

// A path whose existence check fails counts as taken, so the name search moves on instead of
// choosing it.
bool NameTaken(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec) || ec;
}

std::string FileIn(const std::string& folder, const std::string& name) {
    return (fs::path(folder) / (name + ".csv")).string();
}

// Enough for years of downloads of one logger on one day; past it something
// is wrong with the folder and saving should say so.
constexpr int kMaxFileId = 100000;

}  // namespace

// The trailing separator lets SetSaveFolder join a relative folder by plain concatenation.
Tdmd::Tdmd() {
    fDlfName = ProgramFolder().string();
    if (fDlfName.empty() || fDlfName.back() != fs::path::preferred_separator)
        fDlfName += static_cast<char>(fs::path::preferred_separator);
    AddMereniIndexes();
    kkTable_.AddIndex("idxPid", [](const TKKRow& r) { return r.pkey; });
}

void Tdmd::AddMereniIndexes() {
    kmMereni_.AddIndex("pkey_idx", [](const TMereniRow& r) { return r.pkey; });
    kmMereni_.AddIndex("hum_idx", [](const TMereniRow& r) { return r.hum; });
}

// --- Settings ---

void Tdmd::SetSaveFolder(const std::string& value) {
    std::lock_guard lock(mutex_);
    // A ':' or an absolute path is kept as given. Anything else is placed under the program
    // folder, so "data" becomes "<program folder>/data", normalized only when that folder already
    // exists.
    if (value.find(':') != std::string::npos || fs::path(value).is_absolute()) {
        fSaveFolder = value;
    } else {
        fSaveFolder = fDlfName + value;
        if (DirectoryExists(fSaveFolder))
            fSaveFolder = fs::absolute(fSaveFolder).lexically_normal().string();
    }
    // Recomputed because the folder changed. It only picks a currently free name and does not
    // create the file.
    fCommandFile = prepFileNameLocked("command");
}

void Tdmd::SetLogFolder(const std::string& value) {
    std::lock_guard lock(mutex_);
    fLogFolder = value;
}

void Tdmd::SetSerial(std::int32_t value) {
    std::lock_guard lock(mutex_);
    // Setting the same serial again keeps the current command file, so the log is not split into
    // new files.
    if (value == fSerial) return;
    fSerial = value;
    fCommandFile = prepFileNameLocked("command");
}

void Tdmd::SetFloatSeparator(const std::string& value) {
    std::lock_guard lock(mutex_);
    fFloatSeparator = value;
    // This changes the separator for the whole program. An empty value is still stored in
    // fFloatSeparator.
    if (!value.empty()) SetDecimalSeparator(value.front());
}

void Tdmd::SetDateTimeFormat(const std::string& value) {
    std::lock_guard lock(mutex_);
    fDateTimeFormat = value;
}

void Tdmd::SetDateTimeFormatVadlec(const std::string& value) {
    std::lock_guard lock(mutex_);
    FDateTimeFormatVadlec = value;
}

void Tdmd::SetVadlecMode(bool value) {
    std::lock_guard lock(mutex_);
    fVadlecMode = value;
    // Switching off does not restore the previous pattern.
    if (value) fDateTimeFormat = FDateTimeFormatVadlec;
}

void Tdmd::SetCalibDB(const std::string& value) {
    std::lock_guard lock(mutex_);
    fCalibDB = value;
}

void Tdmd::SetSeparator(const std::string& /*value*/) {}

void Tdmd::SetFileMask(const std::string& value) {
    std::lock_guard lock(mutex_);
    fFileMask = value;
}

std::string Tdmd::SaveFolder() const {
    std::lock_guard lock(mutex_);
    return fSaveFolder;
}
std::string Tdmd::LogFolder() const {
    std::lock_guard lock(mutex_);
    return fLogFolder;
}
std::string Tdmd::FileMask() const {
    std::lock_guard lock(mutex_);
    return fFileMask;
}
std::int32_t Tdmd::Serial() const {
    std::lock_guard lock(mutex_);
    return fSerial;
}
std::string Tdmd::Separator() const {
    std::lock_guard lock(mutex_);
    return fSep;
}
std::string Tdmd::FloatSeparator() const {
    std::lock_guard lock(mutex_);
    return fFloatSeparator;
}
std::string Tdmd::DateTimeFormat() const {
    std::lock_guard lock(mutex_);
    return fDateTimeFormat;
}
std::string Tdmd::DateTimeFormatVadlec() const {
    std::lock_guard lock(mutex_);
    return FDateTimeFormatVadlec;
}
bool Tdmd::VadlecMode() const {
    std::lock_guard lock(mutex_);
    return fVadlecMode;
}
std::string Tdmd::CommandFile() const {
    std::lock_guard lock(mutex_);
    return fCommandFile;
}
std::string Tdmd::CalibDB() const {
    std::lock_guard lock(mutex_);
    return fCalibDB;
}
std::string Tdmd::DlfName() const {
    std::lock_guard lock(mutex_);
    return fDlfName;
}

// --- File names ---

std::string Tdmd::SerialText() const {
    return IntToStr(fSerial);
}

// Example: "command" and "diagnostic" go to an existing log folder, while "data" always goes to
// the save folder.
std::string Tdmd::FolderFor(std::string_view typ) const {
    if (!fLogFolder.empty() && DirectoryExists(fLogFolder) &&
        typ.find("data") == std::string_view::npos)
        return fLogFolder;
    return fSaveFolder;
}

// The caller holds mutex_. One `now` is used for every candidate, so %DATE% and %TIME% stay fixed
// during the search. Example: with mask "%TYP%_%SERIAL%" and serial 42, id 0 gives
// "command_42.csv", and id 1 gives "command_42_1.csv".
std::string Tdmd::prepFileNameLocked(std::string_view typ) const {
    const std::string folder = FolderFor(typ);
    const std::string serial = SerialText();
    const TDateTime now = Now();
    const std::string first = ExpandFileMask(fFileMask, typ, serial, 0, now);
    for (int id = 0; id <= kMaxFileId; ++id) {
        std::string name = ExpandFileMask(fFileMask, typ, serial, id, now);
        // A mask without %ID% names the same file for every identifier; the
        // identifier is appended so the search still ends.
        if (id > 0 && name == first) name += "_" + IntToStr(id);
        std::string candidate = FileIn(folder, name);
        if (!NameTaken(candidate)) return candidate;
    }
    // Reached after ids 0 through kMaxFileId are all taken.
    throw std::runtime_error("No free file name for \"" + FileIn(folder, first) + "\"");
}

std::string Tdmd::prepFileName(std::string_view typ) const {
    std::lock_guard lock(mutex_);
    return prepFileNameLocked(typ);
}

// --- Download session ---

void Tdmd::EmptyKBM() {
    std::lock_guard lock(mutex_);
    kmMereni_.Empty();
    // With the key reset to -1, the next Append hands out pkey 0.
    kmMereni_.SetAutoIncrement(-1);
    fTs.clear();
    fTsBinary.clear();
}

void Tdmd::ReserveDataLines(std::size_t lines) {
    std::lock_guard lock(mutex_);
    // Reserves on top of the lines already held, not as a total.
    fTs.reserve(fTs.size() + lines);
}

void Tdmd::clearKKTable() {
    std::lock_guard lock(mutex_);
    fkLine.clear();
}

void Tdmd::Mereni_delidx() {
    std::lock_guard lock(mutex_);
    kmMereni_.DeleteIndex("pkey_idx");
    kmMereni_.DeleteIndex("hum_idx");
}

std::string Tdmd::InfoToTableLocked(TMereni& m, std::size_t lineIndex) const {
    // The empty line is still appended by PridejMereni, so line positions keep matching record
    // order.
    if (!IsDataLineYear(m.year)) return {};
    // Any separator other than ',' or '.' resets the program-wide separator to '.', so
    // DecimalSeparator() below returns '.'.
    if (!fFloatSeparator.empty() && fFloatSeparator.front() != ',' &&
        fFloatSeparator.front() != '.')
        SetDecimalSeparator('.');
    RepairMereniTime(m);
    return formatLineSimpleMereni(m, lineIndex, fDateTimeFormat, DecimalSeparator());
}

std::string Tdmd::InfoToTable(TMereni& m, std::size_t lineIndex) {
    std::lock_guard lock(mutex_);
    return InfoToTableLocked(m, lineIndex);
}

void Tdmd::PridejMereni(TMereni& m, std::string_view /*source*/, std::ostream* copyTo) {
    std::lock_guard lock(mutex_);
    // The line index is the count before the push, so the first line gets 0.
    fTs.push_back(InfoToTableLocked(m, fTs.size()));
    if (copyTo) *copyTo << fTs.back() << "\r\n";
}

void Tdmd::KKToTable(const TMereni& m) {
    // Decoding reads only the record, so it runs before the lock is taken. When no entry comes
    // back, nothing is recorded.
    std::optional<KKEntry> entry = DecodeKKChunk(m);
    if (!entry) return;
    std::lock_guard lock(mutex_);
    kkTable_.Append(std::move(entry->row));
    fkLine.push_back(std::move(entry->line));
}

void Tdmd::PridejBinary(const std::string& reply) {
    std::lock_guard lock(mutex_);
    fTsBinary.push_back(reply);
}

void Tdmd::PridejCommand(const std::string& line, bool direction) {
    std::lock_guard lock(mutex_);
    // Replies get "<<" with no space, while commands get ">> " with a space.
    fTsCommand.push_back(direction ? "<<" + line : ">> " + line);
    // Until a positive serial is set, lines only build up in memory. The first call after that
    // hands the whole list to commandLog_.
    if (fSerial > 0 && fTsCommand.size() > 2 && !fCommandFile.empty())
        commandLog_.Write(fCommandFile, fTsCommand);
}

void Tdmd::PridejCommandAndReply(const std::string& command, const std::string& reply) {
    std::lock_guard lock(mutex_);
    fTsCommand.push_back(">> " + command);
    fTsCommand.push_back("<<" + reply);
    // The condition is checked once, after both lines are in.
    if (fSerial > 0 && fTsCommand.size() > 2 && !fCommandFile.empty())
        commandLog_.Write(fCommandFile, fTsCommand);
}

void Tdmd::EditLine(const std::string& command) {
    std::lock_guard lock(mutex_);
    // Does not touch the file; the next logging call writes the extended line.
    if (fTsCommand.empty())
        fTsCommand.push_back("," + command);
    else
        fTsCommand.back() += "," + command;
}

void Tdmd::ReplaceLastCommand(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (fTsCommand.empty())
        fTsCommand.push_back(">> " + line);
    else
        fTsCommand.back() = ">> " + line;
    // Whatever the last line was, command or reply, it becomes a ">> " command line.
    if (fSerial > 0 && fTsCommand.size() > 2 && !fCommandFile.empty())
        commandLog_.Write(fCommandFile, fTsCommand);
}

std::int32_t Tdmd::LastKey() const {
    std::lock_guard lock(mutex_);
    // Both one line and no lines give 0.
    return fTs.empty() ? 0 : static_cast<std::int32_t>(fTs.size()) - 1;
}

TSavedFiles Tdmd::SaveToCSV() {
    std::lock_guard lock(mutex_);
    // The placeholder stays in fTs, so DataLines and LastKey see it afterwards.
    if (fTs.empty()) fTs.push_back("File is empty");
    TSavedFiles files;
    files.dataFile = prepFileNameLocked("data");
    // Chosen before anything is written, and reported even when no binary file is written.
    files.binaryFile = prepFileNameLocked("binary");
    files.commandFile = fCommandFile;
    SaveTextLines(files.dataFile, fTs);
    // The error markers of a troubled download are worth keeping beside the
    // data; a clean download leaves no empty file behind.
    if (!fTsBinary.empty()) SaveTextLines(files.binaryFile, fTsBinary);
    return files;
}

void Tdmd::SaveKKTable() {
    std::lock_guard lock(mutex_);
    // Without trace lines, no file and no name are produced.
    if (fkLine.empty()) return;
    SaveTextLines(prepFileNameLocked("diagnostic"), fkLine);
}

// --- Diagnostic head ---

void Tdmd::ClearKKHeadTable() {
    std::lock_guard lock(mutex_);
    fkHead.clear();
}

void Tdmd::pridejKKHead(const std::string& name, const std::string& value) {
    std::lock_guard lock(mutex_);
    // The ';' is fixed here, whatever fSep holds.
    fkHead.push_back(Format("%s;%s", name, value));
}

void Tdmd::SaveKKHeadTable() {
    std::lock_guard lock(mutex_);
    // Always uses id 0 with no free-name search, so each save overwrites the same file for that
    // serial and day.
    const std::string name = ExpandFileMask(fFileMask, "head", SerialText(), 0, Now());
    SaveTextLines(FileIn(FolderFor("head"), name), fkHead);
}

// --- Viewer ---

void Tdmd::AppendToMereni(const TMereni& m) {
    // The row is built before locking, so the conversion does not hold the lock.
    TMereniRow row = MereniRowFrom(m);
    std::lock_guard lock(mutex_);
    kmMereni_.Append(std::move(row));
}

std::vector<std::string> Tdmd::DataLines() const {
    std::lock_guard lock(mutex_);
    return fTs;
}
std::vector<std::string> Tdmd::BinaryLines() const {
    std::lock_guard lock(mutex_);
    return fTsBinary;
}
std::vector<std::string> Tdmd::CommandLines() const {
    std::lock_guard lock(mutex_);
    return fTsCommand;
}
std::vector<std::string> Tdmd::DiagnosticLines() const {
    std::lock_guard lock(mutex_);
    return fkLine;
}
std::vector<std::string> Tdmd::HeadLines() const {
    std::lock_guard lock(mutex_);
    return fkHead;
}

// Function-local static: built on first call, with initialization thread-safe in C++11 and later,
// and shared by every caller.
Tdmd& DataModule() {
    static Tdmd module;
    return module;
}

}  // namespace vizmo
