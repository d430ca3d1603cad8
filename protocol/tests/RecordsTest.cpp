/*
 * Checks the measuring-mode tables, DeviceState ordinals and names, the shared NB-IoT page of a
 * Measurement, and which fields Clear resets in a FirmwareInfo. Each test calls the functions
 * directly with literal inputs, and no state is shared between tests.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "protocol/Enums.h"
#include "protocol/MeasuringMode.h"
#include "protocol/Records.h"

namespace vizmo {
namespace {

// A code with bit 7 set is named "Off " plus the name of its low four bits, so 0xA8 gives 0xA8 &
// 0x0F = 8, "Off Experiment". Without bit 7, an unlisted code such as 5 or 0x18 is "Unknown".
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

TEST(MeasuringMode, ListIndexToCode) {
    // List indexes 0 to 4 give codes 1, 2, 3, 4 and 8. Both -1 and 5 give 0, and no index gives
    // the Vadlec code 40.
    const std::pair<int, uint8_t> cases[] = {{-1, 0}, {0, 1}, {1, 2}, {2, 3},
                                             {3, 4},  {4, 8}, {5, 0}};
    for (const auto& [index, code] : cases) {
        EXPECT_EQ(ModeIndexToCode(index), code) << "index " << index;
    }
    // Indexes outside -1..5 throw WrongModeError; the loop fails if the call returns instead.
    for (int index : {6, -2, 128}) {
        try {
            ModeIndexToCode(index);
            ADD_FAILURE() << "index " << index << " was accepted";
        } catch (const WrongModeError& e) {
            EXPECT_STREQ(e.what(), "Wrong measurement mode");
        }
    }
}

TEST(DevState, OrdinalsAndNames) {
    const std::pair<DeviceState, int> ordinals[] = {
        {DeviceState::tHeartBeat, 0},     {DeviceState::tInit, 5},
        {DeviceState::tCheckSensors, 44}, {DeviceState::tAdapterHwFw, 46},
        {DeviceState::TCompareTime, 101}, {DeviceState::tTerminated, 118},
        {DeviceState::tTimeError, 121},
    };
    for (const auto& [state, ordinal] : ordinals) {
        // The ordinals are fixed numbers, so inserting or reordering an enumerator shifts them and
        // fails here.
        EXPECT_EQ(static_cast<int>(state), ordinal) << ToString(state);
    }
    // The name text need not match the enumerator identifier, as this one shows.
    EXPECT_EQ(ToString(DeviceState::CheckLoggerWebReplaced), "TCheckQLTWebReplaced");
    EXPECT_EQ(ToString(DeviceState::tCheckSensors), "tCheckSensors");
    EXPECT_EQ(ToString(DeviceState::tTimeError), "tTimeError");

    std::set<std::string_view> seen;
    // Every ordinal below kDevStateCount must have a non-empty, unique name that
    // DevStateFromString maps back to the same state.
    for (int i = 0; i < kDevStateCount; ++i) {
        const auto state = static_cast<DeviceState>(i);
        const std::string_view name = ToString(state);
        ASSERT_FALSE(name.empty()) << i;
        EXPECT_TRUE(seen.insert(name).second) << "duplicate name " << name;
        EXPECT_EQ(DevStateFromString(name), state) << name;
    }
    // One past the last ordinal yields an empty name rather than a neighbouring one.
    EXPECT_TRUE(ToString(static_cast<DeviceState>(kDevStateCount)).empty());
    // Names are matched exactly, odd capitals included.
    EXPECT_FALSE(DevStateFromString("tCompareTime").has_value());
}

// A record's NB-IoT pages are shared between copies until one of them
// writes: copies on the queue stay cheap, yet no copy ever sees another's
// change.
TEST(Records, NbIotPagesAreSharedUntilACopyWritesThem) {
    Measurement unwritten;
    // A page that was never written can still be read; here it gives an empty nb_qccid.
    EXPECT_TRUE(unwritten.eeprom97->nb_qccid.empty());

    Measurement source;
    source.eeprom97.Mut().nb_qccid = "8942";
    // The page address is kept so later checks can tell whether Mut() moved the record to a fresh
    // page.
    const auto* page = &*source.eeprom97;
    // Writing a page nobody shares keeps it where it is.
    source.eeprom97.Mut().nb_bookm = "0100";
    EXPECT_EQ(&*source.eeprom97, page);

    // Copying a Measurement shares one page between both records until either of them calls Mut().
    Measurement queued = source;
    EXPECT_EQ(&*queued.eeprom97, page) << "a copy shares the page";

    source.eeprom97.Mut().nb_qccid = "0000";
    EXPECT_NE(&*source.eeprom97, page) << "the writer gets a page of its own";
    EXPECT_EQ(queued.eeprom97->nb_qccid, "8942");
    EXPECT_EQ(queued.eeprom97->nb_bookm, "0100");
    EXPECT_EQ(source.eeprom97->nb_bookm, "0100") << "the writer's page starts as a copy";

    // The other way round: the queued copy writes, the source keeps its own.
    Measurement second = source;
    second.eeprom97.Mut().nb_bookm = "0200";
    EXPECT_EQ(source.eeprom97->nb_bookm, "0100");
    EXPECT_EQ(second.eeprom97->nb_qccid, "0000");

    // A moved-from record gives up its page without copying it.
    const auto* secondPage = &*second.eeprom97;
    const Measurement moved = std::move(second);
    EXPECT_EQ(&*moved.eeprom97, secondPage);
}

TEST(Records, ClearFirmwareResetsIdentityOnly) {
    // Every field is set to a non-default value, so each expectation below shows whether Clear
    // touched it.
    FirmwareInfo fw;
    fw.Fw = 3;
    fw.Sub = 14;
    fw.Hw = 255;
    fw.Serial = "92123456";
    fw.Blocked = true;
    fw.jrnHw = 209;
    fw.jrnFw = 40;
    fw.DeviceName = "Soil4";
    fw.DeviceType = LoggerKind::dVizmo4;
    fw.ConfigWord = "0F";
    fw.FirmwareFile = "fw/qlt.txt";
    fw.Note = "note";
    fw.Result = true;

    Clear(fw);

    // Only Fw, Sub, Hw, Serial and Blocked go back to zero, empty or false. The journal numbers,
    // name, type, config word, file, note and result all survive.
    EXPECT_EQ(fw.Fw, 0);
    EXPECT_EQ(fw.Sub, 0);
    EXPECT_EQ(fw.Hw, 0);
    EXPECT_TRUE(fw.Serial.empty());
    EXPECT_FALSE(fw.Blocked);
    EXPECT_EQ(fw.jrnHw, 209);
    EXPECT_EQ(fw.jrnFw, 40);
    EXPECT_EQ(fw.DeviceName, "Soil4");
    EXPECT_EQ(fw.DeviceType, LoggerKind::dVizmo4);
    EXPECT_EQ(fw.ConfigWord, "0F");
    EXPECT_EQ(fw.FirmwareFile, "fw/qlt.txt");
    EXPECT_EQ(fw.Note, "note");
    EXPECT_TRUE(fw.Result);
}

}  // namespace
}  // namespace vizmo
