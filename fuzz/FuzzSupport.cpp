/*
 * Shared support for the harness bodies: failures print and abort, an optional input name is added
 * to failure reports, error texts are matched, text is split, and scratch files are written. The
 * scratch folder is made on the first ScratchFolder call by a function-local static, which also
 * points VIZMO_HOME at it. That static's destructor removes the folder when the process ends.
 * WriteFile writes into it and fails the run on any write error.
 */
#include "fuzz/FuzzSupport.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace vizmo::fuzz {

namespace {

// A function-local static, so the name exists before its first use, whatever the order of static
// initialisation.
std::string& InputName() {
    static std::string name;
    return name;
}

// Removes the scratch folder at exit, whatever the harnesses left in it.
class ScratchHolder {
  public:
    ScratchHolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vizmo-fuzz-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, hence the writable pattern.data(). A failure
        // throws out of the first ScratchFolder call.
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("Cannot make a scratch folder under " + pattern);
        path_ = pattern;
        // Whatever a reader writes beside the program (err.txt, logs) lands
        // here too, never in a user's folder.
        setenv("VIZMO_HOME", path_.c_str(), 1);
    }
    ~ScratchHolder() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of a destructor at
        // exit.
        std::filesystem::remove_all(path_, ec);
    }
    ScratchHolder(const ScratchHolder&) = delete;
    ScratchHolder& operator=(const ScratchHolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace

void SetInputName(std::string name) {
    InputName() = std::move(name);
}

void Fail(std::string_view what) {
    std::fprintf(stderr, "\n*** reader check failed: %.*s\n", static_cast<int>(what.size()),
                 what.data());
    if (!InputName().empty()) std::fprintf(stderr, "*** input: %s\n", InputName().c_str());
    std::fflush(stderr);
    // abort, not exit, so the fuzzer and the replay test count the failure as a crash.
    std::abort();
}

std::string Describe(const std::exception& e) {
    return std::string(typeid(e).name()) + " \"" + e.what() + "\"";
}

bool IsErrorText(std::string_view message, std::string_view prefix,
                 std::initializer_list<std::string_view> suffixes, bool mayBeCut) {
    if (message.substr(0, prefix.size()) != prefix) return false;
    if (mayBeCut) return true;
    for (const std::string_view suffix : suffixes) {
        // The length check keeps prefix and suffix from overlapping: with prefix "ab", suffix "bc"
        // and message "abc", the 3 characters are fewer than 4, so the message is rejected.
        if (message.size() >= prefix.size() + suffix.size() &&
            message.substr(message.size() - suffix.size()) == suffix)
            return true;
    }
    return false;
}

// "a\n\nb" gives "a", "", "b"; "a\n" gives "a", ""; empty text gives one empty piece.
std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const std::size_t at = text.find(separator);
        if (at == std::string_view::npos) {
            pieces.push_back(text);
            return pieces;
        }
        pieces.push_back(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
}

const std::filesystem::path& ScratchFolder() {
    static const ScratchHolder holder;
    return holder.path();
}

void WriteFile(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // The stream is checked after close, so an error in the final flush also fails.
    if (!out) Fail("cannot write the scratch file " + file.string());
}

}  // namespace vizmo::fuzz
