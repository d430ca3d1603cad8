/*
 * Tests the record helpers in isolation: measuring-mode codes and names, the device-state enum's
 * ordinals and names, copying of a measurement record, and firmware clearing. Each test builds its
 * input by hand and checks the helpers' answers case by case, with no worker or simulator
 * involved. The table-driven tests stream the failing code, index or name into the message so that
 * a failure names its case.
 */
#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string>

#include "worker/records/Enums.h"
#include "worker/records/MeasuringMode.h"
#include "worker/records/Records.h"

namespace vizmo {
namespace {

// A code with bit 0x80 set is named "Off " plus the name of its low four bits, so 0xA8 gives
// Experiment rather than Vadlec. Codes with no name of their own, such as 5 or 0x18 without that
// bit, are Unknown.
TEST(MeasuringMode, NamesCodesIncludingSwitchedOff) {
    struct Case {
        uint8_t code;
        const char* name;
    };
    const Case cases[] = {
        {0, "Hourly"},
        {1, "Basic"},
        {2, "Meteo"},
        {3, "Smart"},
        {4, "Intensive"},
        {8, "Experiment"},
        {40, "Vadlec"},
        {5, "Unknown"},
        {0x18, "Unknown"},
        {0x80, "Off Hourly"},
        {0x81, "Off Basic"},
        {0x88, "Off Experiment"},
        {0xA8, "Off Experiment"},  // low four bits of the Vadlec code are 8
        {0x85, "Off Unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModeName(c.code), c.name) << "code " << int(c.code);
    }
}

// List indices 0 to 4 give codes 1, 2, 3, 4 and 8, and both -1 and 5 give 0. Every other index
// must throw EWrongMode.
TEST(MeasuringMode, ListIndexToCode) {
    const std::pair<int, uint8_t> cases[] = {{-1, 0}, {0, 1}, {1, 2}, {2, 3},
                                             {3, 4},  {4, 8}, {5, 0}};
    for (const auto& [index, code] : cases) {
        EXPECT_EQ(ModeIndexToCode(index), code) << "index " << index;
    }
    for (int index : {6, -2, 128}) {
        // An index that returns instead of throwing is a failure. The exception's text is checked
        // as well.
        try {
            ModeIndexToCode(index);
            ADD_FAILURE() << "index " << index << " was accepted";
        } catch (const EWrongMode& e) {
            EXPECT_STREQ(e.what(), "Wrong measurement mode");
        }
    }
}

TEST(DevState, OrdinalsAndNames) {
    // These ordinals pin the enum's numbering at both ends and at several points in between.
    const std::pair<TDevState, int> ordinals[] = {
        {TDevState::tHeartBeat, 0},     {TDevState::tInit, 5},
        {TDevState::tCheckSensors, 44}, {TDevState::tAdapterHwFw, 46},
        {TDevState::TCompareTime, 101}, {TDevState::tTerminated, 118},
        {TDevState::tTimeError, 121},
    };
    for (const auto& [state, ordinal] : ordinals) {
        EXPECT_EQ(static_cast<int>(state), ordinal) << ToString(state);
    }
    EXPECT_EQ(ToString(TDevState::TCheckQLTWebReplaced), "TCheckQLTWebReplaced");
    EXPECT_EQ(ToString(TDevState::tCheckSensors), "tCheckSensors");
    EXPECT_EQ(ToString(TDevState::tTimeError), "tTimeError");

    // Each ordinal below kDevStateCount needs a non-empty, unique name that DevStateFromString
    // maps back to the same state. The first value past the count has an empty name.
    std::set<std::string_view> seen;
    for (int i = 0; i < kDevStateCount; ++i) {
        const auto state = static_cast<TDevState>(i);
        const std::string_view name = ToString(state);
        ASSERT_FALSE(name.empty()) << i;
        EXPECT_TRUE(seen.insert(name).second) << "duplicate name " << name;
        EXPECT_EQ(DevStateFromString(name), state) << name;
    }
    EXPECT_TRUE(ToString(static_cast<TDevState>(kDevStateCount)).empty());
    // Names are matched exactly, odd capitals included.
    EXPECT_FALSE(DevStateFromString("tCompareTime").has_value());
}

// Every kind of field of the source is changed after the push, including eeprom97 through Mut().
// The queued copy must keep every one of its earlier values.
TEST(Records, QueuedCopyIsIndependentOfTheSource) {
    TMereni source;
    source.idx = 7;
    source.serial = "92123456";
    source.Msg = "T1=21.5, T2=20.0, T3=19.8 hum=1234";
    source.TupoVersion.Serial = "92123456";
    source.eeprom97.Mut().nb_qccid = "8942";
    source.ReplyChunk = "D0A1B2C3";
    source.dateTime = 45000.5;

    std::deque<TMereni> queue;
    queue.push_back(source);

    source.idx = 8;
    source.serial[0] = 'X';
    source.Msg += " changed";
    source.TupoVersion.Serial.clear();
    source.eeprom97.Mut().nb_qccid = "0000";
    source.ReplyChunk.assign(100, 'Z');
    source.dateTime = 0;

    const TMereni& queued = queue.front();
    EXPECT_EQ(queued.idx, 7);
    EXPECT_EQ(queued.serial, "92123456");
    EXPECT_EQ(queued.Msg, "T1=21.5, T2=20.0, T3=19.8 hum=1234");
    EXPECT_EQ(queued.TupoVersion.Serial, "92123456");
    EXPECT_EQ(queued.eeprom97->nb_qccid, "8942");
    EXPECT_EQ(queued.ReplyChunk, "D0A1B2C3");
    EXPECT_EQ(queued.dateTime, 45000.5);
}

// Clear zeroes Fw, Sub and Hw, empties Serial and lowers Blocked. The journal versions, name,
// type, Striska, firmware file, note and Result keep their values.
TEST(Records, ClearFirmwareResetsIdentityOnly) {
    RFirmware fw;
    fw.Fw = 3;
    fw.Sub = 14;
    fw.Hw = 255;
    fw.Serial = "92123456";
    fw.Blocked = true;
    fw.jrnHw = 209;
    fw.jrnFw = 40;
    fw.DeviceName = "Soil4";
    fw.DeviceType = TDeviceType::dVizmo4;
    fw.Striska = "0F";
    fw.FirmwareFile = "fw/qlt.txt";
    fw.Poznamka = "note";
    fw.Result = true;

    Clear(fw);

    EXPECT_EQ(fw.Fw, 0);
    EXPECT_EQ(fw.Sub, 0);
    EXPECT_EQ(fw.Hw, 0);
    EXPECT_TRUE(fw.Serial.empty());
    EXPECT_FALSE(fw.Blocked);
    EXPECT_EQ(fw.jrnHw, 209);
    EXPECT_EQ(fw.jrnFw, 40);
    EXPECT_EQ(fw.DeviceName, "Soil4");
    EXPECT_EQ(fw.DeviceType, TDeviceType::dVizmo4);
    EXPECT_EQ(fw.Striska, "0F");
    EXPECT_EQ(fw.FirmwareFile, "fw/qlt.txt");
    EXPECT_EQ(fw.Poznamka, "note");
    EXPECT_TRUE(fw.Result);
}

}  // namespace
}  // namespace vizmo
