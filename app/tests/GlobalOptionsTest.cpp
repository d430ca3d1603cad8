// The options the desktop program takes, read by the code the command line
// reads its global options with.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/GlobalOptions.h"

namespace vizmo {
namespace {

TEST(GlobalOptionsTest, EachOptionSaysWhatItNames) {
    using Args = std::vector<std::string>;
    EXPECT_EQ(ParseGlobalOptions(Args{"--sim"}).simulate, "");
    EXPECT_EQ(ParseGlobalOptions(Args{"--sim=soil3"}).simulate, "soil3");
    EXPECT_EQ(ParseGlobalOptions(Args{"--simulate=dendrometer"}).simulate, "dendrometer");
    EXPECT_EQ(ParseGlobalOptions(Args{"--com", "4"}).comPort, 4);
    EXPECT_EQ(ParseGlobalOptions(Args{"--com=0"}).comPort, 0);
    EXPECT_EQ(ParseGlobalOptions(Args{"--port", "/dev/ttyUSB2"}).port, "/dev/ttyUSB2");
    EXPECT_EQ(ParseGlobalOptions(Args{"--config", "a.ini"}).configFile, "a.ini");
    EXPECT_TRUE(ParseGlobalOptions(Args{"--d2xx"}).d2xx);
    const GlobalOptions both = ParseGlobalOptions(Args{"--sim-if-absent", "--config=b.ini"});
    EXPECT_TRUE(both.simulateIfAbsent);
    EXPECT_EQ(both.configFile, "b.ini");
    EXPECT_FALSE(both.simulate);

    const LinkRequest request = MakeLinkRequest(ParseGlobalOptions(Args{"--sim=soil3"}));
    EXPECT_EQ(request.simulate, "soil3");
    EXPECT_EQ(request.port, "");
}

TEST(GlobalOptionsTest, WhatTheProgramRefuses) {
    const std::vector<std::vector<std::string>> bad = {
        {"info"},                        // no commands here
        {"--out", "DATA"},               // the command line's own
        {"--com"},                       // a value missing
        {"--com", "-1"},                 // not a port number
        {"--com", "x"},                  //
        {"--port="},                     // no device
        {"--d2xx=1"},                    // takes no value
        {"--sim", "--com", "3"},         // two links
        {"--port", "/dev/x", "--d2xx"},  //
        {"--"},                          //
    };
    for (const auto& args : bad) EXPECT_THROW(ParseGlobalOptions(args), UsageError) << args.front();
}

}  // namespace
}  // namespace vizmo
