/*
 * Checks how DataStore decodes diagnostic chunks by their four-character code into table rows and
 * text lines, and how RNB status values map to texts. Chunks without a usable record date, or with
 * an invalid date inside, add nothing. Other tests write the diagnostic and head tables to CSV
 * files, and keep the command log file equal to the in-memory command lines after every change.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/DatePattern.h"
#include "base/DateTime.h"
#include "base/Errors.h"
#include "protocol/DiagnosticChunk.h"
#include "store/DataStore.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WindowFormatSettings.h"

namespace vizmo {
namespace {

using testing::ReadFile;
using testing::TempHome;
using testing::WindowFormatSettings;

// Every chunk built here carries 2 April 2024 14:45:00 and address 0x1A8, which prints as 0x01A8;
// rows for codes without a date of their own take that date-time.
Measurement Chunk(const std::string& code, const std::string& data) {
    Measurement m;  // dated by the last date chunk: 2 April 2024 14:45:00
    m.year = 2024;
    m.month = 4;
    m.day = 2;
    m.hh = 14;
    m.mm = 45;
    m.ss = 0;
    m.Address = 0x1A8;
    m.diagnosticCode = code;
    m.diagnosticData = data;
    return m;
}

class DiagnosticsTest : public ::testing::Test {
  protected:
    TempHome home;
    WindowFormatSettings formats;
    DataStore dataStore;
};

TEST(DiagnosticChunkTest, RnbStatusTexts) {
    // Each known value is a run of low one bits (1, 3, 7 up to 255); any other value, such as 2 or
    // 128, gives Unknown code. The trailing space after OPEN PORT is part of the expected text.
    const std::pair<int, const char*> texts[] = {
        {0, "Wrong data"},        {1, "Data ok"},        {3, "Power on bg77 boot"},
        {7, "Boot Up (APP RDY)"}, {15, "CEREG OK"},      {31, "OPEN PORT "},
        {63, "Connect LO"},       {127, "Send OK"},      {255, "Disconnect OK"},
        {2, "Unknown code"},      {128, "Unknown code"},
    };
    for (const auto& [rnb, text] : texts) EXPECT_EQ(RnbStatusText(rnb), text) << rnb;
}

TEST_F(DiagnosticsTest, EachCodeFillsItsFields) {
    const DateTime recordDate = EncodeDateTime(2024, 4, 2, 14, 45, 0);
    // True when a row has no decoded field at all, as expected for unknown codes.
    auto none = [](const DiagnosticRow& r) {
        return !r.dat1 && !r.dat2 && !r.measureType && !r.packet && !r.attempt && !r.reason &&
               !r.rnb && !r.broadCast && !r.statusMsg && !r.timezone && !r.slot && !r.mdata;
    };

    // Worked data: for 20EA, 240301241231 reads as 2024-03-01 and 2024-12-31. For 20EC,
    // 00120305FF07 splits into the byte pairs 00 12 03 05 FF 07, giving packet 0x12, attempt 3,
    // reason 5, rnb 255 and broadCast 7. 20ED and 20EE both start with the date 24 03 15; 20ED
    // then gives timezone C8 and slot 0001, and 20EE gives timezone 04 and time 12:30.
    dataStore.AddDiagnosticChunk(Chunk("20EA", "240301241231"));
    dataStore.AddDiagnosticChunk(Chunk("20EB", "240301241231"));
    dataStore.AddDiagnosticChunk(Chunk("20EC", "00120305FF07"));
    dataStore.AddDiagnosticChunk(Chunk("20ED", "240315C80001"));
    dataStore.AddDiagnosticChunk(Chunk("20EE", "240315041230"));
    dataStore.AddDiagnosticChunk(Chunk("1234", "000000000000"));
    dataStore.AddDiagnosticChunk(Chunk("ZZ!!", "000000000000"));
    dataStore.AddDiagnosticChunk(Chunk("20EA", "2403"));  // cut short: the day does not read

    dataStore.WithDiagnosticTable([&](MemTable<DiagnosticRow>& t) {
        ASSERT_EQ(t.RecordCount(), 8u);
        EXPECT_EQ(t[0].dat1, EncodeDate(2024, 3, 1));
        EXPECT_EQ(t[0].dat2, EncodeDate(2024, 12, 31));
        EXPECT_EQ(t[0].measureType, 234);
        EXPECT_EQ(t[0].datetime, recordDate);
        EXPECT_EQ(t[0].Address, 0x1A8);
        EXPECT_EQ(t[0].code, "20EA");
        EXPECT_EQ(t[0].chunk, "240301241231");

        // 20EB reads only the first date; dat2 stays 0.
        EXPECT_EQ(t[1].dat1, EncodeDate(2024, 3, 1));
        EXPECT_EQ(t[1].dat2, 0.0);
        EXPECT_EQ(t[1].measureType, 234);

        EXPECT_EQ(t[2].packet, 0x12);
        EXPECT_EQ(t[2].attempt, 3);
        EXPECT_EQ(t[2].reason, 5);
        EXPECT_EQ(t[2].rnb, 255);
        EXPECT_EQ(t[2].statusMsg, "Disconnect OK");
        EXPECT_EQ(t[2].broadCast, 7);
        EXPECT_FALSE(t[2].dat1);

        // For 20ED and 20EE the row's datetime is the date inside the chunk, not the record's
        // date.
        EXPECT_EQ(t[3].datetime, EncodeDate(2024, 3, 15));
        EXPECT_EQ(t[3].timezone, 0xC8);
        EXPECT_EQ(t[3].slot, "0001");

        EXPECT_EQ(t[4].datetime, EncodeDateTime(2024, 3, 15, 12, 30, 0));
        EXPECT_EQ(t[4].timezone, 4);

        // Unknown codes, numeric or not, still get a row with the record's date and nothing
        // decoded.
        EXPECT_TRUE(none(t[5]));
        EXPECT_EQ(t[5].datetime, recordDate);
        EXPECT_TRUE(none(t[6]));
        // Data cut to four characters leaves dat1 at 0 instead of failing.
        EXPECT_EQ(t[7].dat1, 0.0);
    });

    // Each line is the date-time, the address as 0x plus four hex digits, the code and the data.
    // The date-time comes from the row, so 20ED shows midnight of 15 March.
    const std::vector<std::string> lines = dataStore.DiagnosticLines();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "2024.04.02 14:45:00;0x01A8;20EA;240301241231");
    EXPECT_EQ(lines[3], "2024.03.15 00:00:00;0x01A8;20ED;240315C80001");
    EXPECT_EQ(lines[4], "2024.03.15 12:30:00;0x01A8;20EE;240315041230");
}

TEST_F(DiagnosticsTest, UndatedOrInvalidChunksAddNothing) {
    Measurement undated = Chunk("20EA", "240301241231");
    // Month 0 leaves the record undated, and the chunk is skipped without an error.
    undated.month = 0;
    dataStore.AddDiagnosticChunk(undated);
    // Month 13 inside the chunk's own date throws ConvertError instead.
    EXPECT_THROW(dataStore.AddDiagnosticChunk(Chunk("20EE", "241315041230")), ConvertError);
    // Neither chunk leaves a line or a row.
    EXPECT_TRUE(dataStore.DiagnosticLines().empty());
    dataStore.WithDiagnosticTable([](MemTable<DiagnosticRow>& t) { EXPECT_TRUE(t.IsEmpty()); });
}

TEST_F(DiagnosticsTest, TraceAndHeadFiles) {
    const std::string folder = home.Sub("DATA");
    const std::string date = FormatDateTime("yyyy_mm_dd", Now());
    dataStore.SetSaveFolder(folder);
    dataStore.SetSerial(94123456);

    // An empty table writes no file at all.
    dataStore.SaveDiagnosticTable();  // nothing to write
    EXPECT_TRUE(std::filesystem::is_empty(folder));

    dataStore.AddDiagnosticChunk(Chunk("20EA", "240301241231"));
    dataStore.AddDiagnosticChunk(Chunk("20EC", "00120305FF07"));
    dataStore.SaveDiagnosticTable();
    // Diagnostic files are named diagnostic_<serial>_<date>_<id>.csv, with one CRLF-terminated
    // line per chunk.
    EXPECT_EQ(ReadFile(folder + "/diagnostic_94123456_" + date + "_0.csv"),
              "2024.04.02 14:45:00;0x01A8;20EA;240301241231\r\n"
              "2024.04.02 14:45:00;0x01A8;20EC;00120305FF07\r\n");
    dataStore.ClearDiagnosticTable();
    EXPECT_TRUE(dataStore.DiagnosticLines().empty());

    // The head file always takes identifier 0 and replaces what was there.
    const std::string head = folder + "/head_94123456_" + date + "_0.csv";
    dataStore.AddDiagnosticHead("Serial", "94123456");
    dataStore.SaveDiagnosticHeadTable();
    dataStore.ClearDiagnosticHeadTable();
    dataStore.AddDiagnosticHead("Battery", "3.6");
    dataStore.AddDiagnosticHead("Operator", "");
    dataStore.SaveDiagnosticHeadTable();
    // Only the second head set remains, so the earlier Serial line is gone; an empty value still
    // writes its key and a semicolon.
    EXPECT_EQ(ReadFile(head), "Battery;3.6\r\nOperator;\r\n");
}

TEST_F(DiagnosticsTest, CommandLogFileFollowsTheLog) {
    const std::string folder = home.Sub("DATA");
    dataStore.SetSaveFolder(folder);

    // Without a serial nothing is written.
    dataStore.LogCommand("P", sCommand);
    dataStore.LogCommand("@P=$000100", sReply);
    dataStore.LogCommand("B", sCommand);
    EXPECT_TRUE(std::filesystem::is_empty(folder));

    dataStore.SetSerial(94123456);
    // The file name is fixed once the serial is set, and it is used for the rest of the test.
    const std::string file = dataStore.CommandFile();
    // What the file should hold: every command line followed by CRLF.
    auto fileText = [&] {
        std::string text;
        for (const std::string& line : dataStore.CommandLines()) text += line + "\r\n";
        return text;
    };

    // EditLastCommand appends a comma and the text to the last line, giving >> B,Q@Q=0ABC.
    // Commands are written as >> plus a space and the text; replies are written as << with no
    // space.
    dataStore.EditLastCommand("Q@Q=0ABC");
    dataStore.LogCommand("@B=$000000", sReply);
    EXPECT_EQ(ReadFile(file), ">> P\r\n<<@P=$000100\r\n>> B,Q@Q=0ABC\r\n<<@B=$000000\r\n");

    // Polls extend the last line between other commands; after every added
    // line the file holds exactly the log, whatever happened to it before.
    for (int i = 0; i < 40; ++i) {
        if (i % 3 == 0) dataStore.EditLastCommand("Q" + std::to_string(i));
        if (i % 7 == 0) dataStore.EditLastCommand("#");
        if (i % 5 == 0) {
            // ReplaceLastCommand swaps the last line for a new command line instead of adding one.
            dataStore.ReplaceLastCommand("#@#=9412345" + std::to_string(i % 10));
            ASSERT_EQ(dataStore.CommandLines().back(), ">> #@#=9412345" + std::to_string(i % 10));
            ASSERT_EQ(ReadFile(file), fileText()) << i;
        }
        // Deleting the file, and later appending junk to it, check that the next write restores
        // the file to exactly the log.
        if (i == 20) std::filesystem::remove(file);
        if (i == 30) std::ofstream(file, std::ios::app) << "junk";
        dataStore.LogCommand("D" + std::to_string(i), i % 2 == 0 ? sCommand : sReply);
        ASSERT_EQ(ReadFile(file), fileText()) << i;
    }
    // Four lines before the loop plus one per pass make 44; edits and replacements change lines
    // without adding any.
    EXPECT_EQ(dataStore.CommandLines().size(), 44u);

    // Adds the command and its reply as two lines, in that order.
    dataStore.LogCommandAndReply("E", "@E=$000008");
    EXPECT_EQ(ReadFile(file), fileText());
    const std::vector<std::string> lines = dataStore.CommandLines();
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{">> E", "<<@E=$000008"}));
}

TEST_F(DiagnosticsTest, EditLastCommandOnEmptyLogStartsALine) {
    // On an empty log, the edit starts a bare line with no >> prefix.
    dataStore.EditLastCommand("Q");
    EXPECT_EQ(dataStore.CommandLines(), (std::vector<std::string>{",Q"}));
}

}  // namespace
}  // namespace vizmo
