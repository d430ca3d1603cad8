#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vizmo {

// The version block of an executable or library: its language and code page
// and its standard string values. On Windows this is the file's version
// resource; elsewhere it is the block our build embeds in each of our own
// binaries (see cmake/VizmoVersion.cmake), read with the same rules: the first
// translation entry picks the language and code page under which the strings
// are looked up. A file without a block gives "00000000" and empty strings.
class VersionInfo {
  public:
    // Reads the running program.
    VersionInfo();
    explicit VersionInfo(const std::filesystem::path& fileName);

    const std::string& FileName() const { return fileName_; }
    // Expands the name to a full path and reads that file's block.
    void SetFileName(const std::filesystem::path& fileName);

    int Language() const { return language_; }
    std::uint16_t CodePage() const { return codePage_; }
    // Language and code page as eight upper-case hexadecimal digits.
    std::string LanguageCodePage() const;

    const std::string& CompanyName() const { return companyName_; }
    const std::string& FileDescription() const { return fileDescription_; }
    const std::string& FileVersion() const { return fileVersion_; }
    const std::string& InternalName() const { return internalName_; }
    const std::string& LegalCopyright() const { return legalCopyright_; }
    const std::string& LegalTradeMarks() const { return legalTradeMarks_; }
    const std::string& OriginalFileName() const { return originalFileName_; }
    const std::string& ProductName() const { return productName_; }
    const std::string& ProductVersion() const { return productVersion_; }
    const std::string& Comments() const { return comments_; }

    // The name of a language identifier (at most 256 characters).
    static std::string LanguageStr(std::uint16_t language);

  private:
    void Read();
    void Clear();

    std::filesystem::path filePath_;
    std::string fileName_;
    int language_ = 0;
    std::uint16_t codePage_ = 0;
    std::string companyName_;
    std::string fileDescription_;
    std::string fileVersion_;
    std::string internalName_;
    std::string legalCopyright_;
    std::string legalTradeMarks_;
    std::string originalFileName_;
    std::string productName_;
    std::string productVersion_;
    std::string comments_;
};

// The text that opens an embedded version block. It is assembled at run time
// so that the reader's own code never holds it and cannot be mistaken for a
// block. Tests use it to build files with blocks of their own.
std::string VersionBlockMarker();

}  // namespace vizmo
