/*
 * Reads the version strings of a binary into a VersionInfo. On Windows this goes through the
 * version API; elsewhere the file is scanned for the embedded block. SetFileName normalises the
 * path and calls Read. Read clears every field, sets language and code page from the translation
 * entry, and then looks each of the ten string values up under that pair. The kValues table of
 * names and member pointers lets both platform branches fill the fields in one loop. A missing
 * file, block or value leaves the affected fields zero or empty rather than raising an error.
 */
#include "base/VersionInfo.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/Paths.h"

#ifdef _WIN32
#include "base/WindowsHeaders.h"
// After windows.h, whose types it needs; the lean windows.h leaves it out.
#include <winver.h>
#endif

namespace fs = std::filesystem;

namespace vizmo {

namespace {

// Property names double as the value names inside the block.
struct StringValue {
    const char* name;
    // A pointer to member, so Read can assign through this->*field to whichever string the name
    // belongs to.
    std::string VersionInfo::*field;
};

std::string HexWord(unsigned value) {
    char text[8];
    // Masked to 16 bits, so at most four digits plus the NUL fit the buffer; 0x409 gives 0409.
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFFu);
    return text;
}

#ifdef _WIN32

std::wstring Widen(std::string_view s) {
    if (s.empty()) return {};
    // The first call only measures the wide length; the second converts into a string of exactly
    // that size.
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string Narrow(const wchar_t* w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    // With length -1 the count includes the terminating NUL, so 1 means an empty text and 0 a
    // failed conversion; the resize below drops the NUL.
    if (n <= 1) return {};
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    s.resize(static_cast<std::size_t>(n - 1));
    return s;
}

#else

// Our embedded block: the marker, then "key=value" lines up to a NUL byte.
// Keys are "Translation" and "<language code page>\<value name>".
using BlockEntries = std::map<std::string, std::string, std::less<> >;

std::optional<std::string> FindBlock(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string marker = VersionBlockMarker();
    constexpr std::size_t kChunk = 1 << 20;
    constexpr std::size_t kMaxBlock = 1 << 16;
    std::vector<char> chunk(kChunk);
    // Appends what one read returned; at end of file gcount is 0 and the lambda reports false.
    const auto readMore = [&](std::string& into) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto n = in.gcount();
        if (n > 0) into.append(chunk.data(), static_cast<std::size_t>(n));
        return n > 0;
    };

    std::string window;
    while (readMore(window)) {
        const std::size_t at = window.find(marker);
        if (at != std::string::npos) {
            // The block may already run past the end of this chunk or may stop short of its NUL.
            // The loop below reads on until a NUL appears or the block reaches 64 KiB.
            std::string block = window.substr(at + marker.size());
            while (block.find('\0') == std::string::npos && block.size() < kMaxBlock &&
                   readMore(block)) {
            }
            const std::size_t end = block.find('\0');
            // No NUL within that limit or before end of file means no usable block.
            if (end == std::string::npos) return std::nullopt;
            block.resize(end);
            return block;
        }
        // Keep a marker's length minus one, in case it straddles two chunks.
        if (window.size() >= marker.size()) window.erase(0, window.size() - (marker.size() - 1));
    }
    return std::nullopt;
}

BlockEntries ParseBlock(std::string_view block) {
    BlockEntries entries;
    while (!block.empty()) {
        // Lines end at LF only; a CR before it stays part of the value.
        const std::size_t eol = block.find('\n');
        const std::string_view line = block.substr(0, eol);
        block = eol == std::string_view::npos ? std::string_view() : block.substr(eol + 1);
        const std::size_t equals = line.find('=');
        // Lines without '=' are skipped, and a value may contain '=' because only the first one
        // splits. emplace leaves an existing key alone, so the first of duplicate keys wins.
        if (equals != std::string_view::npos)
            entries.emplace(std::string(line.substr(0, equals)),
                            std::string(line.substr(equals + 1)));
    }
    return entries;
}

bool ParseHexWord(std::string_view text, std::uint16_t& value) {
    // Requires exactly four digits in either case; value is written only when all of them parse.
    if (text.size() != 4) return false;
    unsigned v = 0;
    for (char c : text) {
        v <<= 4;
        if (c >= '0' && c <= '9')
            v |= static_cast<unsigned>(c - '0');
        else if (c >= 'A' && c <= 'F')
            v |= static_cast<unsigned>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            v |= static_cast<unsigned>(c - 'a' + 10);
        else
            return false;
    }
    value = static_cast<std::uint16_t>(v);
    return true;
}

#endif

}  // namespace

std::string VersionBlockMarker() {
    // Kept reversed, so the forward text exists only in a real block.
    static constexpr std::string_view kReversed = "\n1/kcolb-noisrev-omziv)#(@";
    return std::string(kReversed.rbegin(), kReversed.rend());
}

VersionInfo::VersionInfo() : VersionInfo(ExecutablePath()) {}

VersionInfo::VersionInfo(const fs::path& fileName) {
    SetFileName(fileName);
}

void VersionInfo::SetFileName(const fs::path& fileName) {
    std::error_code ec;
    // An empty name stays empty, so Read stops after clearing. If making the name absolute fails,
    // it is used as given.
    fs::path full = fileName.empty() ? fileName : fs::absolute(fileName, ec);
    if (ec) full = fileName;
    // lexically_normal removes . and .. parts by text alone, without touching the file system.
    filePath_ = full.lexically_normal();
    fileName_ = filePath_.string();
    Read();
}

std::string VersionInfo::LanguageCodePage() const {
    // Language then code page, four digits each: language 0x0409 with code page 0x04B0 gives
    // 040904B0.
    return HexWord(static_cast<unsigned>(language_)) + HexWord(codePage_);
}

void VersionInfo::Clear() {
    language_ = 0;
    codePage_ = 0;
    for (std::string* s :
         {&companyName_, &fileDescription_, &fileVersion_, &internalName_, &legalCopyright_,
          &legalTradeMarks_, &originalFileName_, &productName_, &productVersion_, &comments_})
        s->clear();
}

void VersionInfo::Read() {
    static const std::array<StringValue, 10> kValues = {{
        {"CompanyName", &VersionInfo::companyName_},
        {"FileDescription", &VersionInfo::fileDescription_},
        {"FileVersion", &VersionInfo::fileVersion_},
        {"InternalName", &VersionInfo::internalName_},
        {"LegalCopyright", &VersionInfo::legalCopyright_},
        {"LegalTradeMarks", &VersionInfo::legalTradeMarks_},
        {"OriginalFileName", &VersionInfo::originalFileName_},
        {"ProductName", &VersionInfo::productName_},
        {"ProductVersion", &VersionInfo::productVersion_},
        {"Comments", &VersionInfo::comments_},
    }};
    // Clearing first means that a file without a block, or a later read of another file, keeps no
    // values from the previous one.
    Clear();
    if (filePath_.empty()) return;

#ifdef _WIN32
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(filePath_.c_str(), &ignored);
    // A size of 0 means the file has no version resource or cannot be read.
    if (size == 0) return;
    std::vector<unsigned char> buffer(size);
    if (!GetFileVersionInfoW(filePath_.c_str(), 0, size, buffer.data())) return;

    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translation = nullptr;
    UINT length = 0;
    if (VerQueryValueW(buffer.data(), L"\\VarFileInfo\\Translation",
                       reinterpret_cast<LPVOID*>(&translation), &length) &&
        translation && length >= sizeof(Translation)) {
        language_ = translation->language;
        codePage_ = translation->codePage;
    }
    const std::wstring prefix = L"\\StringFileInfo\\" + Widen(LanguageCodePage()) + L"\\";
    for (const StringValue& v : kValues) {
        wchar_t* text = nullptr;
        UINT chars = 0;
        const std::wstring path = prefix + Widen(v.name);
        // A value reported with zero characters leaves its field empty.
        if (VerQueryValueW(buffer.data(), path.c_str(), reinterpret_cast<LPVOID*>(&text), &chars) &&
            text && chars > 0)
            this->*(v.field) = Narrow(text);
    }
#else
    const std::optional<std::string> block = FindBlock(filePath_);
    if (!block) return;
    const BlockEntries entries = ParseBlock(*block);
    // Only the first translation entry counts, as with a version resource.
    if (auto it = entries.find("Translation"); it != entries.end() && it->second.size() >= 8) {
        std::uint16_t language = 0, codePage = 0;
        // Language is the first four characters and code page the next four; if either fails to
        // parse, both stay 0.
        if (ParseHexWord(std::string_view(it->second).substr(0, 4), language) &&
            ParseHexWord(std::string_view(it->second).substr(4, 4), codePage)) {
            language_ = language;
            codePage_ = codePage;
        }
    }
    // Keys are the eight language and code page digits, a backslash and the value name, matching
    // how ParseBlock stored them.
    const std::string prefix = LanguageCodePage() + "\\";
    for (const StringValue& v : kValues)
        if (auto it = entries.find(prefix + v.name); it != entries.end())
            this->*(v.field) = it->second;
#endif
}

std::string VersionInfo::LanguageStr(std::uint16_t language) {
#ifdef _WIN32
    wchar_t name[256] = {};
    // VerLanguageNameW returns 0 on failure, which gives an empty name.
    if (VerLanguageNameW(language, name, 256) == 0) return {};
    return Narrow(name);
#else
    // The identifiers our blocks and our users' files are likely to carry.
    struct Known {
        std::uint16_t id;
        const char* name;
    };
    static constexpr Known kKnown[] = {
        {0x0000, "Language Neutral"},
        {0x0405, "Czech"},
        {0x0407, "German (Germany)"},
        {0x0409, "English (United States)"},
        {0x040C, "French (France)"},
        {0x0410, "Italian (Italy)"},
        {0x0415, "Polish"},
        {0x041B, "Slovak"},
        {0x0809, "English (United Kingdom)"},
        {0x0C0A, "Spanish (Spain)"},
    };
    for (const Known& k : kKnown)
        if (k.id == language) return k.name;
    // Any other identifier is shown by number: 0x0419 gives Unknown language (0419).
    return "Unknown language (" + HexWord(language) + ")";
#endif
}

}  // namespace vizmo
