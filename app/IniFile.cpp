/*
 * Keeps an INI file as its raw lines, so reads and edits leave comments, blank lines and layout as
 * they were; each lookup parses lines afresh instead of building a map. Find scans the lines while
 * tracking the current section, and reading and writing both go through it. WriteString edits the
 * found line in place or inserts a new one. A leading UTF-8 byte order mark is stripped on
 * loading, remembered, and put back by Lines for saving.
 */
#include "app/IniFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "base/Strings.h"

namespace fs = std::filesystem;

namespace vizmo {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// "[NAME]" with blanks allowed around and inside the brackets.
bool ParseSection(std::string_view line, std::string& name) {
    const std::string t = Trim(line);
    if (t.empty() || t.front() != '[') return false;
    const std::size_t close = t.find(']');
    if (close == std::string::npos) return false;
    // "  [ Main ]x" gives "Main"; text after the first ']' is ignored.
    name = Trim(std::string_view(t).substr(1, close - 1));
    return true;
}

bool IsComment(std::string_view trimmed) {
    return !trimmed.empty() && (trimmed.front() == ';' || trimmed.front() == '#');
}

// "KEY=VALUE"; `equals` receives the position of the '=' in the line.
bool ParseEntry(std::string_view line, std::string& key, std::string& value, std::size_t& equals) {
    const std::string t = Trim(line);
    if (t.empty() || IsComment(t)) return false;
    equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    key = Trim(line.substr(0, equals));
    // A line such as "=5" has no key and is not an entry.
    if (key.empty()) return false;
    value = Trim(line.substr(equals + 1));
    return true;
}

std::string Reason() {
    // errno is read at once so that later calls cannot change it; empty when it is 0.
    const int err = errno;
    return err != 0 ? std::string(": ") + std::strerror(err) : std::string();
}

}  // namespace

IniFile IniFile::Load(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // A missing path, or one whose status cannot be read, gives an empty file rather than an
    // error.
    if (!fs::exists(status)) return IniFile();
    if (fs::is_directory(status))
        throw std::runtime_error("Cannot read file \"" + path.string() + "\": it is a folder");
    return FromLines(LoadTextLines(path));
}

IniFile IniFile::FromLines(std::vector<std::string> lines) {
    IniFile ini;
    if (!lines.empty() && lines.front().starts_with(kByteOrderMark)) {
        lines.front().erase(0, kByteOrderMark.size());
        ini.byteOrderMark_ = true;
    }
    ini.lines_ = std::move(lines);
    return ini;
}

std::optional<IniFile::Entry> IniFile::Find(std::string_view section, std::string_view key) const {
    bool inSection = false;
    std::string name, k, v;
    std::size_t equals = 0;
    // Section names and keys match in any case, and entries before the first header belong to no
    // section. The first match wins, and a header that appears again later reopens its section.
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (ParseSection(lines_[i], name)) {
            inSection = SameText(name, section);
        } else if (inSection && ParseEntry(lines_[i], k, v, equals) && SameText(k, key)) {
            return Entry{i, v};
        }
    }
    return std::nullopt;
}

std::optional<std::string> IniFile::Value(std::string_view section, std::string_view key) const {
    if (auto entry = Find(section, key)) return std::move(entry->value);
    return std::nullopt;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    if (auto value = Value(section, key)) return *value;
    return std::string(defaultValue);
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    if (auto entry = Find(section, key)) {
        std::string& line = lines_[entry->line];
        // Keeps the key as spelled and everything up to the first '='; the rest is replaced, so
        // "Port = 3 ; old" written with "5" becomes "Port =5".
        line.erase(line.find('=') + 1);
        line += value;
        return;
    }

    const std::string newLine = std::string(key) + "=" + std::string(value);
    std::string name;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (!ParseSection(lines_[i], name) || !SameText(name, section)) continue;
        // After the section's last real line, so blank lines and comments
        // that lead into the next section stay with it.
        std::size_t insertAt = i + 1;
        // Example: "[A]", "x=1", "", "; about B", "[B]" puts the new line after "x=1".
        for (std::size_t j = i + 1; j < lines_.size(); ++j) {
            if (ParseSection(lines_[j], name)) break;
            const std::string t = Trim(lines_[j]);
            if (!t.empty() && !IsComment(t)) insertAt = j + 1;
        }
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), newLine);
        return;
    }

    // A blank line separates the new section unless the file is empty or already ends blank.
    if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.emplace_back();
    lines_.push_back("[" + std::string(section) + "]");
    lines_.push_back(newLine);
}

std::vector<std::string> IniFile::Lines() const {
    std::vector<std::string> lines = lines_;
    if (byteOrderMark_) {
        // An empty file that had a mark is written as one line holding only the mark.
        if (lines.empty()) lines.emplace_back();
        lines.front().insert(0, kByteOrderMark);
    }
    return lines;
}

void IniFile::Save(const fs::path& path) const {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::is_directory(status))
        throw std::runtime_error("Cannot write file \"" + path.string() + "\": it is a folder");
    if (fs::exists(status)) {
        // Replacing through a temporary file only needs a writable folder; a
        // file marked read-only must still refuse the save. Opening it for
        // appending asks the system without changing a byte.
        errno = 0;
        std::ofstream probe(path, std::ios::binary | std::ios::app);
        if (!probe)
            throw std::runtime_error("Cannot write file \"" + path.string() + "\"" + Reason());
    }
    SaveTextLines(path, Lines());
}

}  // namespace vizmo
