/*
 * Robustness test that builds a fixed list of truncated and corrupted answers and feeds each one
 * to every answer reader for three logger kinds. The readers that are expected never to throw run
 * inside EXPECT_NO_THROW; ParseValuesReply, ParsePage97 and ParseSafeLine may throw ConvertError
 * only. The safe-line reader keeps one running record and session per kind across all lines, as a
 * download would.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/Errors.h"
#include "protocol/Answers.h"

namespace vizmo {
namespace {

// Every prefix of every realistic answer, plus copies with bytes replaced by
// awkward ones, fed to every reader. Readers documented as never throwing
// must not; the others may throw ConvertError only. Run under the address
// sanitizer this is also the out-of-bounds check for short answers.
std::vector<std::string> awkwardAnswers() {
    // One sample of each answer family: identity, clock, values, serial, mode, LED, H, seek,
    // NB-IoT status and pages, and every kind of safe-line record.
    const std::vector<std::string> answers = {
        "@QLT4 ^1A%02.51&54#94123456*.",
        "@C=2024/03/17,08:05:09+04",
        "0ABC;0190;0188;0180;01",
        "0133;0ADC;0330;0190;00",
        "@#=94123456",
        "@M=01",
        "@L=01",
        "@H=0000/0ABC",
        "@S=$01A2F8",
        "@97=P01E240301F241231S",
        "01000100970012342C0100000000015A",
        "00050AE803001234ABCDEF0109815012",
        "@E=$000100;E;12:30;0ABC;0190;0188;0180;01",
        "@E=$000108;D;2024/03/17,08:05:09+04",
        "@E=$000110;C;2024/03/17,08:05:09-08",
        "@E=$000118;&;QLT4 ^1A%02.51&54#94123456*!",
        "@E=$3FFFF8;?;FFFFFFFFFFFFFFFF",
        "@E=$000120;M;28",
        "@E=$000128;A;12345678",
    };
    // The explicit length keeps the leading NUL byte, which would otherwise end the literal.
    const std::string awkward = std::string("\0;=$%&#*^/-@.\xff ", 16);
    // Edge inputs given as they are: empty text, bare separators, and marks without the text
    // around them.
    std::vector<std::string> out = {"", ";", ";;;;;;;;;;", "=", "@.", "QLT", "%", "&#*", "^%"};
    std::uint32_t seed = 12345;
    for (const std::string& a : answers) {
        // n runs up to a.size() inclusive, so both the empty prefix and the whole answer are
        // included.
        for (std::size_t n = 0; n <= a.size(); ++n) out.push_back(a.substr(0, n));
        for (int round = 0; round < 40; ++round) {
            std::string m = a;
            for (int k = 0; k < 3; ++k) {
                // Fixed-seed linear congruential step, so the list is the same on every run;
                // middle bits pick the position and high bits pick the replacement byte.
                seed = seed * 1664525u + 1013904223u;
                // m is never empty here because every sample answer has characters.
                const std::size_t at = (seed >> 8) % m.size();
                m[at] = awkward[(seed >> 20) % awkward.size()];
            }
            out.push_back(m);
        }
    }
    return out;
}

template <typename F>
void mayThrowConvertErrorOnly(F&& f) {
    // Only ConvertError is swallowed; any other exception escapes and fails the test.
    try {
        f();
    } catch (const ConvertError&) {
    }
}

TEST(AnswersRobustnessTest, MalformedAndShortAnswersNeverCrashOrThrowUndocumentedErrors) {
    SafeLineSettings settings;
    // An identity conversion, so the dAD pass also goes through the microConv step of a
    // measurement.
    settings.microConv = [](std::int32_t n) { return n; };
    int handedOn = 0;
    SafeLineOutput output;
    output.addMeasurement = [&](Measurement&, const std::string&) { ++handedOn; };
    for (const LoggerKind type : {LoggerKind::dUnknown, LoggerKind::dVizmo3, LoggerKind::dAD}) {
        settings.deviceType = type;
        Measurement download;
        // Above the reader's "no date yet" bound, as a download starts, so the first measurement
        // gets the made-up date and the midnight roll-over.
        download.year = 42405;
        // The session lives across all lines of one kind, so later lines also meet the state that
        // earlier random lines left behind.
        SafeLineSession session;
        for (const std::string& s : awkwardAnswers()) {
            SCOPED_TRACE(s);
            EXPECT_NO_THROW({
                ReadDecByte(s, 2, 3);
                ReadHexInt(s, 0, 100);
                ReadDecInt(s, 40, 2);
                ReadAddress(s);
                ParseDateTimeReply(s, "=");
                ParseDateTimeReply(s, ";");
                ParseHeader(s);
                SerialFromReply(s);
                IsSerialText(s);
                ParseModeReply(s);
                LedLitFromReply(s);
                std::int32_t v = 0;
                TryDendroFromReply(s, v);
                HumFromReply(s);
                Measurement info;
                ParseStatus97(s, info);
            });
            // A fresh record per line with the kind preset, so the values reader either keeps that
            // kind or replaces it from a marker answer.
            Measurement info;
            info.DeviceType = type;
            mayThrowConvertErrorOnly([&] { ParseValuesReply(s, info); });
            // Pages 0 to 3 are the ones with a layout.
            for (int page = 0; page < 4; ++page) {
                mayThrowConvertErrorOnly([&] { ParsePage97(page, s, info.eeprom97.Mut()); });
            }
            mayThrowConvertErrorOnly(
                [&] { ParseSafeLine(s, download, session, settings, output); });
        }
    }
    // The intact measurement lines went through for every kind.
    EXPECT_GT(handedOn, 3);
}

}  // namespace
}  // namespace vizmo
