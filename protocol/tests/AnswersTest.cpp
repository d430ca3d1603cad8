/*
 * Table-driven unit tests that pin the readers' field-by-field results on sample answers: clock,
 * identity header, live values, the short answers, and the NB-IoT status and pages. Each case runs
 * under SCOPED_TRACE so a failure names its answer, and the error cases check the exact message
 * texts.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/DateTime.h"
#include "base/Errors.h"
#include "protocol/DateTimeReply.h"
#include "protocol/Header.h"
#include "protocol/Nb97.h"
#include "protocol/SmallAnswers.h"
#include "protocol/ValuesReply.h"

namespace vizmo {
namespace {

// ---- clock ---------------------------------------------------------------

TEST(DateTimeReplyTest, FieldsByPositionWithMessagesForEachBrokenField) {
    // Expected reading of one clock answer: date and time fields, the parsed time zone, and the
    // Result flag with its message.
    struct Case {
        std::string answer;
        int year, month, day, hh, mm, ss, zone;
        bool result;
        std::string msg;
    };
    // The table shows that the calendar is not checked here: 30 February reads with Result true,
    // seconds 95 come back as 0 and 80 as 80. A broken field reads as 0 and sets Result false with
    // a message naming it; a broken time zone gives -99 after "+" and 99 after "-".
    const Case cases[] = {
        {"@C=2024/03/17,08:05:09+04", 2024, 3, 17, 8, 5, 9, 4, true, ""},
        {"=2024-03-17 08:05:09+04", 2024, 3, 17, 8, 5, 9, 4, true, ""},
        {"C=2024/02/30,10:20:95+08", 2024, 2, 30, 10, 20, 0, 8, true, ""},
        {"C=2024/02/28,10:20:80+08", 2024, 2, 28, 10, 20, 80, 8, true, ""},
        {"@C=2024/03/17,08:05:09-08", 2024, 3, 17, 8, 5, 9, -8, true, ""},
        {"C=20X4/03/17,08:05:09+04", 0, 3, 17, 8, 5, 9, 4, false,
         "Cannot extract year from C=20X4/03/17,08:05:09+04"},
        {"C=2024/AB/01,10:20:30+04", 2024, 0, 1, 10, 20, 30, 4, false,
         "Cannot extract month from C=2024/AB/01,10:20:30+04"},
        {"C=2024/03/1 ,08:05:09+04", 2024, 3, 0, 8, 5, 9, 4, false,
         "Cannot extract day from C=2024/03/1 ,08:05:09+04"},
        {"C=2024/03/17,xx:05:09+04", 2024, 3, 17, 0, 5, 9, 4, false,
         "Cannot extract hourse from C=2024/03/17,xx:05:09+04"},
        {"C=2024/03/17,08:x5:09+04", 2024, 3, 17, 8, 0, 9, 4, false,
         "Cannot extract minutes from C=2024/03/17,08:x5:09+04"},
        {"C=2024/03/17,08:05:9Z+04", 2024, 3, 17, 8, 5, 0, 4, false,
         "Cannot extract seconds from C=2024/03/17,08:05:9Z+04"},
        {"C=2024/03/17,08:05:09+XY", 2024, 3, 17, 8, 5, 9, -99, false,
         "cannot extract timezone from C=2024/03/17,08:05:09+XY"},
        {"C=2024/03/17,08:05:09-XY", 2024, 3, 17, 8, 5, 9, 99, false,
         "cannot extract timezone from C=2024/03/17,08:05:09-XY"},
        // Several broken fields: every one is 0, the last message stays.
        {"C=2024/03/AA,08:BB:09+04", 2024, 3, 0, 8, 0, 9, 4, false,
         "Cannot extract minutes from C=2024/03/AA,08:BB:09+04"},
        {"@C=2024", 2024, 0, 0, 0, 0, 0, -99, false, "cannot extract timezone from @C=2024"},
        // No separator: an empty record that counts as read.
        {"@.", 0, 0, 0, 0, 0, 0, 0, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // The "=" separator is the one the safe-line reader and the session answers use.
        const ClockReading r = ParseDateTimeReply(c.answer, "=");
        EXPECT_EQ(r.year, c.year);
        EXPECT_EQ(r.month, c.month);
        EXPECT_EQ(r.day, c.day);
        EXPECT_EQ(r.hh, c.hh);
        EXPECT_EQ(r.mm, c.mm);
        EXPECT_EQ(r.ss, c.ss);
        EXPECT_EQ(r.timezone, c.zone);
        EXPECT_EQ(r.Result, c.result);
        EXPECT_EQ(r.Msg, c.msg);
        // No case fills Rep.
        EXPECT_TRUE(r.Rep.empty());
    }
}

TEST(DateTimeReplyTest, OtherSeparatorAndConversionToDateTime) {
    // The seek reads the date record of an "F" answer behind its ";".
    const ClockReading f = ParseDateTimeReply(";2024/03/17,08:05:09+04", ";");
    EXPECT_TRUE(f.Result);
    DateTime dt = 0;
    // TryDateTimeOfReply joins the fields into one DateTime, equal to EncodeDateTime of the same
    // parts.
    ASSERT_TRUE(TryDateTimeOfReply(f, dt));
    EXPECT_DOUBLE_EQ(dt, EncodeDateTime(2024, 3, 17, 8, 5, 9));

    // Here the invalid date is rejected although the reading itself had Result true, and so is the
    // all-zero reading of "@.".
    EXPECT_FALSE(TryDateTimeOfReply(ParseDateTimeReply("C=2024/02/30,10:20:95+08"), dt));
    EXPECT_FALSE(TryDateTimeOfReply(ParseDateTimeReply("@."), dt));
}

// ---- identity ------------------------------------------------------------

TEST(HeaderTest, IdentityAnswersOfEachLoggerKind) {
    // Expected identity from one answer; in the samples "%" gives fw and sub, "&" hw, "#" the
    // serial, "^" the configuration word, and "!" after "*" marks Blocked.
    struct Case {
        std::string answer;
        std::string name;
        LoggerKind type;
        int fw, sub, hw;
        std::string serial;
        bool blocked;
        std::string configWord;
    };
    using enum LoggerKind;
    // The kind cases: bit 0x10 set in "^10" gives dVizmo4, "0F" lacks it and "ZZ" is no number,
    // both dUnknown. A missing version block reads as 255.255 and a missing hardware block as 0,
    // and a cut serial keeps the digits present.
    const Case cases[] = {
        {"@QLT4 ^1A%02.51&54#94123456*.", "QLT4", dVizmo4, 2, 51, 54, "94123456", false, "1A"},
        {"QLT3 %02.47&12#92001234*!", "QLT3", dVizmo3, 2, 47, 12, "92001234", true, ""},
        {"@QLTT %01.40&60#95000001*.", "QLTT", dTempOnly, 1, 40, 60, "95000001", false, ""},
        {"@QLTA %01.40&60#96000001*.", "QLTA", dAD, 1, 40, 60, "96000001", false, ""},
        // "#" ends the name of this kind; the serial mark is the later one.
        {"@QLT# %01.40&60#94000002*!", "QLT#", dVizmo4, 1, 40, 60, "94000002", true, ""},
        {"@QLT97 %03.10&70#97000123*.", "QLT97", d97, 3, 10, 70, "97000123", false, ""},
        // An unknown name takes the kind from bit 0x10 of the configuration word.
        {"@QLTX ^10%02.51&54#94123456*.", "QLTX", dVizmo4, 2, 51, 54, "94123456", false, "10"},
        {"@QLTX ^0F%02.51&54#94123456*.", "QLTX", dUnknown, 2, 51, 54, "94123456", false, "0F"},
        {"@QLTX ^ZZ%02.51&54#94123456*.", "QLTX", dUnknown, 2, 51, 54, "94123456", false, "ZZ"},
        // The name token wins over the configuration word.
        {"@QLT3 ^10%02.47&12#93001234*.", "QLT3", dVizmo3, 2, 47, 12, "93001234", false, "10"},
        // Version digits that are not a number read as 255.
        {"@QLT4 %X2.5Y&ZZ#94123456*.", "QLT4", dVizmo4, 255, 255, 255, "94123456", false, ""},
        // Older answers: no hardware block, no version block, a short serial.
        {"@QLT4 %02.51", "QLT4", dVizmo4, 2, 51, 0, "", false, ""},
        {"@QLT4", "QLT4", dVizmo4, 255, 255, 0, "", false, ""},
        {"@QLT4 %02.51&54#9412", "QLT4", dVizmo4, 2, 51, 54, "9412", false, ""},
        {"@QLT4 %02.51&54", "QLT4", dVizmo4, 2, 51, 54, "", false, ""},
        // No "QLT": nothing but the cleared record.
        {"@.", "", dUnknown, 0, 0, 0, "", false, ""},
        {"", "", dUnknown, 0, 0, 0, "", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const FirmwareInfo h = ParseHeader(c.answer);
        EXPECT_EQ(h.DeviceName, c.name);
        EXPECT_EQ(h.DeviceType, c.type);
        EXPECT_EQ(h.Fw, c.fw);
        EXPECT_EQ(h.Sub, c.sub);
        EXPECT_EQ(h.Hw, c.hw);
        EXPECT_EQ(h.Serial, c.serial);
        EXPECT_EQ(h.Blocked, c.blocked);
        EXPECT_EQ(h.ConfigWord, c.configWord);
    }
}

// The two-argument ParseHeader fills an existing record; the first parse sets serial, Blocked and
// the configuration word so that the second one can show they are cleared.
TEST(HeaderTest, ReparsingClearsTheIdentityButKeepsAdapterAndFileFields) {
    FirmwareInfo h;
    h.jrnHw = 209;
    h.jrnFw = 40;
    h.FirmwareFile = "qlt.tup";
    ParseHeader("QLT3 ^1A%02.47&12#92001234*!", h);
    ParseHeader("@QLTT %01.40", h);
    EXPECT_EQ(h.DeviceName, "QLTT");
    EXPECT_EQ(h.Serial, "");
    EXPECT_FALSE(h.Blocked);
    EXPECT_EQ(h.ConfigWord, "");
    // The adapter fields and the firmware file name are not part of the answer and survive the
    // reparse.
    EXPECT_EQ(h.jrnHw, 209);
    EXPECT_EQ(h.jrnFw, 40);
    EXPECT_EQ(h.FirmwareFile, "qlt.tup");
}

// ---- live values -----------------------------------------------------------

TEST(ValuesReplyTest, SoilLoggerFillsAllThreeTemperaturesAndTheMoisture) {
    Measurement m;
    // Preset so the check below shows mvs is taken from the status field.
    m.mvs = 99;
    EXPECT_TRUE(ParseValuesReply("0ABC;0FF0;0800;07FF;01\r", m));
    EXPECT_EQ(m.DeviceType, LoggerKind::dVizmo4);  // an unknown kind becomes the soil logger
    EXPECT_EQ(m.hum, 0xABC);
    EXPECT_EQ(m.tt1, 0xFF0);
    EXPECT_EQ(m.tt2, 0x800);
    // The codes show a signed scale of 1/16 degree: 0xFF0 reads -1.0, 0x800 -128.0, 0x7FF
    // 127.9375.
    EXPECT_EQ(m.tt3, 0x7FF);
    EXPECT_DOUBLE_EQ(m.t1, -1.0);
    EXPECT_DOUBLE_EQ(m.t2, -128.0);
    EXPECT_DOUBLE_EQ(m.t3, 127.9375);
    EXPECT_EQ(m.mvs, 1);
    EXPECT_EQ(m.RawFields, "0ABC0FF0080007FF");
    // The display text rounds to one decimal, so 127.9375 shows as 127.9, and hum is printed in
    // decimal (0xABC = 2748).
    EXPECT_EQ(m.Msg, "T1=-1.0, T2=-128.0, T3=127.9 hum=2748");

    // A preset kind without the marker is kept and read with the plain layout.
    Measurement third;
    third.DeviceType = LoggerKind::dVizmo3;
    ASSERT_TRUE(ParseValuesReply("0ABC;0190;0188;0180;01", third));
    EXPECT_EQ(third.DeviceType, LoggerKind::dVizmo3);
    EXPECT_EQ(third.Msg, "T1=25.0, T2=24.5, T3=24.0 hum=2748");
}

TEST(ValuesReplyTest, DendrometerAndThermometerAnswersCarryTheAdcMarker) {
    Measurement d;
    // TmpNan and the preset t2 / tt2 show that the unused temperatures are replaced by TmpNan and
    // 0.
    d.TmpNan = -200;
    d.t2 = 5;
    d.tt2 = 7;
    ASSERT_TRUE(ParseValuesReply("0133;0ADC;0330;0190;00", d));
    EXPECT_EQ(d.DeviceType, LoggerKind::dAD);
    EXPECT_DOUBLE_EQ(d.t1, 25.0);
    EXPECT_EQ(d.tt1, 0x190);
    EXPECT_EQ(d.tt2, 0);
    // The ADC count joins "01" from f0 and "03" from f2: 0x0103 = 259, which hum also carries.
    EXPECT_EQ(d.adc, 0x0103);
    EXPECT_EQ(d.hum, 259);
    EXPECT_DOUBLE_EQ(d.t2, -200);
    EXPECT_DOUBLE_EQ(d.t3, -200);
    EXPECT_EQ(d.Msg, "T1=25.0, ADC=259");

    Measurement t;
    t.TmpNan = -100;
    // Presets that the thermometer branch must leave alone.
    t.hum = 77;
    t.mvs = 3;
    ASSERT_TRUE(ParseValuesReply("0131;0ADC;0310;0190;00", t));
    EXPECT_EQ(t.DeviceType, LoggerKind::dTempOnly);
    EXPECT_DOUBLE_EQ(t.t1, 25.0);
    EXPECT_DOUBLE_EQ(t.t2, -100);
    EXPECT_DOUBLE_EQ(t.t3, -100);
    EXPECT_EQ(t.hum, 77);  // a thermometer has no moisture to report
    EXPECT_EQ(t.mvs, 3);
    EXPECT_EQ(t.Msg, "T1=25.0");

    // Digits that disagree, or a kind digit that names nothing.
    for (const char* bad : {"0123;0ADC;0330;0190;00", "0133;0ADC;0370;0190;00", "1;ADC;1;190;0"}) {
        SCOPED_TRACE(bad);
        Measurement e;
        EXPECT_FALSE(ParseValuesReply(bad, e));
        EXPECT_EQ(e.DevError, LoggerError::dError);
        // The kind is only set once the answer is accepted.
        EXPECT_EQ(e.DeviceType, LoggerKind::dUnknown);
    }
}

TEST(ValuesReplyTest, ANonHexadecimalFieldThrowsNamingItAndChangesNothing) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"ZZZZ;0190;0188;0180;01", "Cannot convert ZZZZ to hum"},
        {"0ABC;01G0;0188;0180;01", "Cannot convert 01G0 to t1"},
        {"0ABC;0190;-188;0180;01", "Cannot convert -188 to t2"},
        {"0ABC;0190;0188;;01", "Cannot convert  to t3"},
        {"0ABC;0190;0188;0180", "Cannot convert  to mvs"},
        {"", "Cannot convert  to hum"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Measurement m;
        m.hum = 5;
        try {
            ParseValuesReply(c.text, m);
            ADD_FAILURE() << "no error";
        } catch (const ConvertError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(m.hum, 5);
        // RawFields stays empty, showing nothing was written before the throw.
        EXPECT_EQ(m.RawFields, "");
    }
}

// ---- serial, mode, LED, H ----------------------------------------------------

TEST(SmallAnswersTest, SerialModeLedAndH) {
    EXPECT_EQ(SerialFromReply("@#=94123456"), "94123456");
    EXPECT_EQ(SerialFromReply("@#=9412345678"), "94123456");
    // No "=" in the answer gives an empty serial.
    EXPECT_EQ(SerialFromReply("@."), "");
    EXPECT_TRUE(IsSerialText("94123456"));
    EXPECT_TRUE(IsSerialText("9412345A"));
    // The space makes both the decimal and the hexadecimal reading fail.
    EXPECT_FALSE(IsSerialText("9412 45A"));
    EXPECT_FALSE(IsSerialText(""));
    EXPECT_EQ(SerialErrorText("94x"), "Cannot convert 94x to serial");

    // Lowercase hexadecimal is accepted; for digits that do not read, code is the value of the
    // leading hexadecimal digits and error names the two characters.
    const struct {
        const char* answer;
        bool ok;
        int code;
        const char* error;
    } modes[] = {
        {"@M=01", true, 1, ""},
        {"@M=a8", true, 0xA8, ""},
        {"@M=28", true, 0x28, ""},
        {"@M=1X", false, 1, "Cannot decode mode to 1X"},
        {"@M=X1", false, 0, "Cannot decode mode to X1"},
        {"@.", false, 0, "Cannot decode mode to "},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.answer);
        const ModeReply r = ParseModeReply(m.answer);
        EXPECT_EQ(r.ok, m.ok);
        EXPECT_EQ(r.code, m.code);
        EXPECT_EQ(r.error, m.error);
    }

    EXPECT_TRUE(LedLitFromReply("@L=01"));
    EXPECT_FALSE(LedLitFromReply("@L=00"));
    // The match is exact, so a longer text is not lit.
    EXPECT_FALSE(LedLitFromReply("@L=010"));
    EXPECT_FALSE(LedLitFromReply("@."));

    // Preset so the success case shows the value is written.
    std::int32_t v = -1;
    EXPECT_TRUE(TryDendroFromReply("@H=0000/0ABC", v));
    EXPECT_EQ(v, 0xABC);
    EXPECT_FALSE(TryDendroFromReply("@H=0ABC", v));
    // A "/" with nothing or a space-broken number after it fails like a missing "/".
    EXPECT_FALSE(TryDendroFromReply("@H=0000/", v));
    EXPECT_FALSE(TryDendroFromReply("@H=0000/0A C", v));
    EXPECT_EQ(HumFromReply("@H=0ABC"), 0xABC);
    // The dendrometer form does not read as a moisture answer, so it gives 0.
    EXPECT_EQ(HumFromReply("@H=0000/0ABC"), 0);
}

// ---- NB-IoT ----------------------------------------------------------------

TEST(Nb97Test, StatusAnswerGivesStateAndDates) {
    // Each case gives the state text and the start and stop dates; in the samples the digits after
    // "P" select the state, "E" and "F" are followed by yymmdd dates, and a date that does not
    // exist reads as 0.
    const struct {
        const char* answer;
        const char* state;
        DateTime start, stop;
    } cases[] = {
        {"@97=P01E240301F241231", "Paperclip wait", EncodeDate(2024, 3, 1),
         EncodeDate(2024, 12, 31)},
        {"@97=P00E240301F241231S", "Off", EncodeDate(2024, 3, 1), EncodeDate(2024, 12, 31)},
        {"@97=P02E250229F240229", "Active", 0, EncodeDate(2024, 2, 29)},  // 2025 is no leap year
        {"@97=P07E000101F2413", "Unknown", 0, 0},  // year 00 and a cut stop date
        {"@97=", "Unknown", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Measurement m;
        ASSERT_TRUE(ParseStatus97(c.answer, m));
        // Full97 is everything after the four characters "@97=".
        EXPECT_EQ(m.Full97, std::string(c.answer).substr(4));
        EXPECT_EQ(m.St97s, c.state);
        EXPECT_DOUBLE_EQ(m.Start97, c.start);
        EXPECT_DOUBLE_EQ(m.Stop97, c.stop);
    }
    Measurement m;
    m.St97s = "kept";
    // An answer without the status form returns false and leaves the record untouched.
    EXPECT_FALSE(ParseStatus97("@.", m));
    EXPECT_EQ(m.St97s, "kept");
}

TEST(Nb97Test, PagesCopyFieldsAndDecodeTheNumericOnes) {
    // The pages are cut by character position into text fields, a few of which also get decoded
    // forms.
    NbDiagnosticPages e;
    ParsePage97(0, "01000100970012342C0100000000015A", e);
    EXPECT_EQ(e.logger_status, "01");
    EXPECT_EQ(e.logger_bookm, "000100");
    EXPECT_EQ(e.logger_ID, "97001234");
    EXPECT_EQ(e.logger_days, "2C01");
    EXPECT_EQ(e.logger_led, "01");
    EXPECT_EQ(e.logger_bat, "5A");
    // Two bytes, low first: 0x2C + 256 * 0x01 = 44 + 256 = 300.
    EXPECT_EQ(e.logger_days_ok, "300");  // 0x2C + 256 * 0x01

    ParsePage97(1, "00010203000100000200240301241231", e);
    EXPECT_EQ(e.nb_slot, "0001");
    EXPECT_EQ(e.nb_attempt, "02");
    EXPECT_EQ(e.nb_reason, "03");
    EXPECT_EQ(e.nb_bookm, "000100");
    EXPECT_EQ(e.nb_closem, "000200");
    EXPECT_EQ(e.nb_emergencyday, "240301");
    EXPECT_EQ(e.nb_finalday, "241231");

    ParsePage97(2,
                "8942012345678901234517"
                "0E10"
                "0042"
                "01",
                e);
    EXPECT_EQ(e.nb_qccid, "89420123456789012345");
    EXPECT_EQ(e.nb_sign, "17");
    EXPECT_EQ(e.nb_battery, "0E10");
    EXPECT_EQ(e.nb_packet, "0042");
    EXPECT_EQ(e.nb_operator, "01");

    ParsePage97(3, "00050AE803001234ABCDEF0109815012", e);
    EXPECT_EQ(e.nb_startups, "0005");
    EXPECT_EQ(e.nb_broadcastw, "0A");
    EXPECT_EQ(e.nb_broadcast, "E80300");
    EXPECT_EQ(e.nb_tracking, "1234");
    EXPECT_EQ(e.nb_eutran, "ABCDEF01");
    EXPECT_EQ(e.nb_qcsq, "09815012");
    // Three bytes, low first: 0xE8 + 256 * 0x03 = 232 + 768 = 1000.
    EXPECT_EQ(e.nb_broadcast_ok, "1000");  // bytes E8 03 00, low first
    EXPECT_EQ(e.nb_broadcastw_ok, "1.31");
    EXPECT_EQ(e.nb_eu_rsrp, "-98");
    EXPECT_EQ(e.nb_eu_sinr, "10");
    EXPECT_EQ(e.nb_eu_rsrq, "-12");
    EXPECT_EQ(e.nb_rsrq, "");

    // A second page 3 overwrites the derived texts, including the -100 signal level checked below.
    ParsePage97(3, "00050AE803001234ABCDEF0110012313", e);
    EXPECT_EQ(e.nb_eu_sinr, "4.6");
    // A signal quality that is no number leaves the derived texts alone.
    ParsePage97(3, "00050AE803001234ABCDEF01FFFFFFFF", e);
    EXPECT_EQ(e.nb_qcsq, "FFFFFFFF");
    // The -100 and 4.6 still seen here are what the previous page set.
    EXPECT_EQ(e.nb_eu_rsrp, "-100");
    EXPECT_EQ(e.nb_eu_sinr, "4.6");

    const NbDiagnosticPages before = e;
    // Page 4 has no layout, so nothing changes.
    ParsePage97(4, "00050AE803001234ABCDEF0109815012", e);
    EXPECT_EQ(e.nb_eu_rsrp, before.nb_eu_rsrp);
}

// Non-hexadecimal fields in the numeric positions throw the integer parser's ConvertError, quoting
// the "$"-prefixed text; a cut page reaches an empty field, quoted as '$'.
TEST(Nb97Test, NonHexadecimalPageFieldsThrowTheIntegerParserError) {
    const struct {
        int page;
        const char* text;
        const char* message;
    } cases[] = {
        {0, "01000100970012342CZZ00000000015A", "'$ZZ' is not a valid integer value"},
        {0, "0100", "'$' is not a valid integer value"},
        {3, "0005G0E803001234ABCDEF0109815012", "'$G0' is not a valid integer value"},
        {3, "0005", "'$' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        NbDiagnosticPages e;
        try {
            ParsePage97(c.page, c.text, e);
            ADD_FAILURE() << "no error";
        } catch (const ConvertError& err) {
            EXPECT_STREQ(err.what(), c.message);
        }
    }
}

}  // namespace
}  // namespace vizmo
