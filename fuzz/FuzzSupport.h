#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "base/Errors.h"

// What every harness body shares: how a broken promise is reported, which
// exceptions a reader may let through, and a scratch folder for the readers
// that take a file.
//
// A body runs under libFuzzer (one input after another in one process) and
// under the corpus replay test; it must not depend on what an earlier input
// left behind, except through state it resets itself.

namespace vizmo::fuzz {

// Names the input being run, so that a failure says which file it was; the
// fuzzer leaves it empty (it writes the input out itself).
void SetInputName(std::string name);

// A broken promise of a reader: prints what was broken and aborts, which the
// fuzzer reports as a finding and the replay test as a crash.
[[noreturn]] void Fail(std::string_view what);

inline void Check(bool condition, std::string_view what) {
    if (!condition) Fail(what);
}

// The name of the exception in flight and its text, for failure reports.
std::string Describe(const std::exception& e);

// Runs f, a reader that documents no exceptions.
template <class F>
void NeverThrows(std::string_view reader, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        Fail(std::string(reader) + " threw " + Describe(e));
    } catch (...) {
        Fail(std::string(reader) + " threw a non-standard exception");
    }
}

// Runs f, a reader that may raise ConvertError by design; `accept` also sees
// the error's text, to check it is one the reader documents. True when f
// returned normally.
template <class F, class Accept>
bool ThrowsOnlyConvertError(std::string_view reader, F&& f, Accept&& accept) {
    try {
        f();
        return true;
    } catch (const ConvertError& e) {
        if (!accept(std::string_view(e.what())))
            Fail(std::string(reader) + " raised an undocumented conversion error: " + e.what());
        return false;
    } catch (const std::exception& e) {
        Fail(std::string(reader) + " threw " + Describe(e));
    } catch (...) {
        Fail(std::string(reader) + " threw a non-standard exception");
    }
}

template <class F>
bool ThrowsOnlyConvertError(std::string_view reader, F&& f) {
    return ThrowsOnlyConvertError(reader, std::forward<F>(f),
                                  [](std::string_view) { return true; });
}

// Whether an error text is a documented one: `prefix`, the offending text,
// then one of `suffixes`. The offending text comes from the input and an
// error's text ends at its first NUL, so with NULs in the input (`mayBeCut`)
// only the prefix can be checked.
bool IsErrorText(std::string_view message, std::string_view prefix,
                 std::initializer_list<std::string_view> suffixes, bool mayBeCut);

// The integer parser's error: "'$..' is not a valid integer value".
inline bool IsHexIntegerError(std::string_view message, bool mayBeCut) {
    return IsErrorText(message, "'$", {"' is not a valid integer value"}, mayBeCut);
}

// The live values reader's errors: "Cannot convert %s to hum" (t1, t2, t3, mvs).
inline bool IsValuesError(std::string_view message, bool mayBeCut) {
    return IsErrorText(message, "Cannot convert ",
                       {" to hum", " to t1", " to t2", " to t3", " to mvs"}, mayBeCut);
}

inline bool HasNul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

inline std::string_view AsText(const uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The pieces between separators, the last one included even when empty.
std::vector<std::string_view> SplitAt(std::string_view text, char separator);

// The program folder of the run (VIZMO_HOME points there), made on first use
// and removed when the process ends; the harnesses write their files into it.
const std::filesystem::path& ScratchFolder();

// Writes the bytes as the whole file.
void WriteFile(const std::filesystem::path& file, std::string_view bytes);

}  // namespace vizmo::fuzz
