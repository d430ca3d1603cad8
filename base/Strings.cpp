/*
 * Byte-level text helpers: ASCII case mapping and comparison, trimming of control bytes, escaping
 * of device text, and reading and writing whole files as lines. Trimming and case functions work
 * byte by byte on string_view input and return new strings, so callers may pass views into buffers
 * they still own. LoadTextLines reads the whole file into memory before splitting it.
 * SaveTextLines hands each line to a TextLinesWriter, and only its final Commit makes the written
 * file replace the target.
 */
#include "base/Strings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace vizmo {

namespace {

bool IsBlank(char c) {
    // The cast keeps bytes of 0x80 and above, which are negative as plain char on many platforms,
    // from counting as blank.
    return static_cast<unsigned char>(c) <= ' ';
}

char ToUpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

char ToLowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string SystemReason() {
    // errno is copied first, since building the message could change it; a zero errno adds no
    // reason at all.
    const int err = errno;
    return err != 0 ? std::string(": ") + std::strerror(err) : std::string();
}

}  // namespace

std::string TrimLeft(std::string_view s) {
    const auto first = std::find_if_not(s.begin(), s.end(), IsBlank);
    return std::string(first, s.end());
}

std::string TrimRight(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0 && IsBlank(s[end - 1])) --end;
    return std::string(s.substr(0, end));
}

std::string Trim(std::string_view s) {
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && IsBlank(s[begin])) ++begin;
    while (end > begin && IsBlank(s[end - 1])) --end;
    return std::string(s.substr(begin, end - begin));
}

namespace {

// The length of the UTF-8 sequence that starts at `i`, or 0 when none does
// (overlong forms, surrogates and code points past U+10FFFF are none).
std::size_t Utf8SequenceAt(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    // Leads C0 and C1 fall to the else branch because they could only start overlong two-byte
    // forms. E0 and F0 raise the floor of the second byte, and ED and F4 lower its ceiling; every
    // other limit stays 80 to BF.
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Checked before any continuation byte is read, so a sequence cut off by the end of the text
    // is rejected instead of being read past the end.
    if (i + length > s.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return length;
}

}  // namespace

std::string EscapeUnprintable(std::string_view s) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // Only bytes from 0x80 up can start a sequence. For example, C3 A9 is copied whole, while
        // C3 followed by 'A' gives \xC3 and then the A as itself.
        if (const std::size_t length = c >= 0x80 ? Utf8SequenceAt(s, i) : 0; length > 0) {
            out.append(s.substr(i, length));
            i += length;
            continue;
        }
        out += "\\x";
        out += kDigits[c >> 4];
        out += kDigits[c & 0x0F];
        ++i;
    }
    return out;
}

std::string UpperCase(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), ToUpperAscii);
    return out;
}

std::string LowerCase(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), ToLowerAscii);
    return out;
}

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ToUpperAscii(x) == ToUpperAscii(y);
           });
}

bool StartsText(std::string_view prefix, std::string_view s) {
    // The prefix comes first and the text second; a prefix longer than s is rejected before substr
    // is called.
    return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

bool EndsText(std::string_view suffix, std::string_view s) {
    return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}

std::vector<std::string> LoadTextLines(const std::filesystem::path& path) {
    // Cleared first so that SystemReason reports only an error left by opening this file.
    errno = 0;
    // Binary mode keeps every CR byte, so the loop below sees each line ending as stored.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot read file \"" + path.string() + "\"" + SystemReason());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("Cannot read file \"" + path.string() + "\"");

    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.emplace_back(text, start, i - start);
            // A CR directly followed by LF counts as one break. With "a", CR, CR, LF and then "b",
            // the lines are "a", an empty one and "b".
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    // After a final break, start equals the size, so no empty line is added; text without any
    // break gives one line.
    if (start < text.size()) lines.emplace_back(text, start);
    return lines;
}

void SaveTextLines(const std::filesystem::path& path, const std::vector<std::string>& lines) {
    TextLinesWriter writer(path);
    for (const std::string& line : lines) writer.Add(line);
    // Only reached when every Add succeeded; an exception before it leaves the target as it was.
    writer.Commit();
}

}  // namespace vizmo
