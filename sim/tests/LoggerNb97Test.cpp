/*
 * Checks the extra commands of the NB-IoT logger model by calling Logger::Answer with command text
 * directly. "97" reads or sets a status string whose dates reappear in page /1. Pages /0 to /3 are
 * read back as 32-character texts built from the logger's state. A soil logger answers the same
 * commands with '.'.
 */
#include <gtest/gtest.h>

#include <string>

#include "sim/LoggerModel.h"
#include "sim/LoggerNb97.h"

namespace vizmo::sim {
namespace {

// Returns the text of a single-frame reply, or "<frames>" when there are none or several, so such
// a reply fails any text comparison.
std::string Say(Logger& logger, const std::string& command) {
    const Reply reply = logger.Answer(command);
    return reply.size() == 1 ? reply[0].data : "<frames>";
}

TEST(SimNbIotLogger, StatusChangeShowsInPageOne) {
    Logger logger(DefaultLoggerConfig(LoggerModel::NbIot));
    EXPECT_EQ(Say(logger, "97"), "97=P01E240301F241231");
    const std::string page1 = Say(logger, "/1");
    // A page answer is "/1=" plus 32 characters.
    ASSERT_EQ(page1.size(), 3u + 32u);
    EXPECT_EQ(page1.substr(23, 12), "240301241231");

    EXPECT_EQ(Say(logger, "97=P01E240501F241130S"), "97=P01E240501F241130S");
    EXPECT_EQ(Say(logger, "97"), "97=P01E240501F241130S");
    // Characters 25-36 of the whole answer "@/1=..." carry the new dates.
    EXPECT_EQ(("@" + Say(logger, "/1")).substr(24, 12), "240501241130");

    // Each malformed status, the empty one included, is refused with '.' and leaves the stored
    // status as last set.
    for (const char* bad : {"P01E2405F241130", "X01E240501F241130", "P01E240501F241130T", ""})
        EXPECT_EQ(Say(logger, std::string("97=") + bad), ".") << bad;
    EXPECT_EQ(logger.Config().nbStatus, "P01E240501F241130S");
}

TEST(SimNbIotLogger, PagesFollowTheLoggersState) {
    Logger logger(DefaultLoggerConfig(LoggerModel::NbIot));
    // The bookmark and LED state are set before reading, so page /0 reflects them.
    logger.Memory().bookmark = 0x0001F0;
    logger.Config().led = false;
    const std::string page0 = Say(logger, "/0");
    EXPECT_EQ(page0, "/0=010001F0970007892C0100000000005A");
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(Say(logger, "/" + std::to_string(n)).size(), 3u + 32u) << n;
    EXPECT_EQ(Say(logger, "J"), "J=OK");
    // Other kinds have none of this.
    Logger soil(DefaultLoggerConfig(LoggerModel::Soil4));
    EXPECT_EQ(Say(soil, "/0"), ".");
    EXPECT_EQ(Say(soil, "97"), ".");
}

}  // namespace
}  // namespace vizmo::sim
