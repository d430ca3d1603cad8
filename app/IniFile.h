#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vizmo {

// A settings file of the INI kind, held as its lines so that everything this
// program does not understand (comments, blank lines, unknown sections and
// keys, their order and spelling) is written back exactly as it was read.
//
// Section and key names are compared without regard to ASCII letter case.
// Blanks around names and values are not part of them, which is why a value
// consisting of a single blank cannot survive a round trip. When a section
// or key occurs twice, the first occurrence is the one read and written.
class IniFile {
  public:
    IniFile() = default;

    // An absent file gives an empty document. Throws std::runtime_error naming
    // the file when it exists but cannot be read (no permission, a folder).
    static IniFile Load(const std::filesystem::path& path);

    // Lines as they come from a file, without their line breaks.
    static IniFile FromLines(std::vector<std::string> lines);

    // The value of a key, or nothing when the section or the key is absent.
    // A key without a value ("KEY=") gives an empty text, not nothing.
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;

    // Replaces the value of an existing key in place, keeping the spelling of
    // its name in the file; otherwise adds the key after the last entry of
    // the section, or adds the section at the end of the document.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);

    // The document's lines, a leading byte-order mark included.
    std::vector<std::string> Lines() const;

    // Writes every line followed by CR LF. The text goes to a temporary file
    // that then replaces the target, so a failed save leaves the old file
    // whole. A file the system does not let us write (read-only) is refused
    // even though its folder would allow replacing it. Throws
    // std::runtime_error naming the file.
    void Save(const std::filesystem::path& path) const;

  private:
    struct Entry {
        std::size_t line;
        std::string value;
    };
    std::optional<Entry> Find(std::string_view section, std::string_view key) const;

    std::vector<std::string> lines_;
    bool byteOrderMark_ = false;
};

}  // namespace vizmo
