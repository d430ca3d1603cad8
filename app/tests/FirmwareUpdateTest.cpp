/*
 * Tests the firmware update path and its helpers. CheckFirmwareUpdates downloads each logger
 * firmware text file and the encrypted adapter container over HTTPS, using a fetcher that trusts
 * only the test server's CA. It reports progress through an UpdateReport callback, tagged by
 * UpdateText area; Shown records those reports so tests can check the last text or any text per
 * area. One WebServer serves the whole suite, and each case rebuilds its program folder first. The
 * file also covers ShowLocalFirmware, fetcher trust and size caps, URL rules, base URL choice and
 * the program update note.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/FirmwareUpdate.h"
#include "app/UpdateServer.h"
#include "link/FirmwareContainer.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WebServer.h"

namespace vizmo {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

// Both the containers and Setup use this phrase, so a container built with any other phrase fails
// to verify.
constexpr const char* kPhrase = "field phrase";

// A container with firmware `fw` for the adapter's hardware (and one for
// another hardware that must not count).
std::string Container(uint8_t fw, const std::string& phrase = kPhrase) {
    // Hardware 209 gets version fw and hardware 210 a fixed 0x40, each with records at 0x0100 and
    // 0x0101. Only the 209 version is compared: 209 is 0xD1, so Container(0x26) appears in the
    // labels as $D1.$26.
    std::string payload;
    for (const auto& [hw, version] : {std::pair{209, int(fw)}, {210, 0x40}})
        for (uint16_t address : {0x0100, 0x0101})
            payload += EncodeRecord(uint8_t(hw), uint8_t(version), address, 0x1234);
    const std::vector<uint8_t> plain(payload.begin(), payload.end());
    // The record text is encrypted with two fixed eight-byte arguments and the given phrase. The
    // bytes go back into a std::string so the test server can serve them.
    const std::vector<uint8_t> file =
        EncryptContainer({1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}, plain, phrase);
    return std::string(file.begin(), file.end());
}

std::string LoggerFirmware(const std::string& header) {
    // The cases vary only the header. The expected labels show the field after TUPO* as the logger
    // hardware and the next two fields as the version, so 54.01.52 is shown as 1.52, while a 55
    // file is not found for this logger.
    return header + "\r\n:10000000AABBCCDD\r\n:00000001FF\r\n";
}

// Keeps every (area, text) pair the update code reports, in the order reported.
struct Shown {
    std::vector<std::pair<UpdateText, std::string>> all;
    // The callback captures this, so the Shown must outlive every call made through it.
    UpdateReport Report() {
        return [this](UpdateText where, const std::string& text) { all.emplace_back(where, text); };
    }
    // The last text shown there; "(none)" when nothing was.
    std::string Last(UpdateText where) const {
        std::string last = "(none)";
        for (const auto& [w, text] : all)
            if (w == where) last = text;
        return last;
    }
    // Unlike Last, this matches a text reported at any point, even if a later text replaced it.
    bool Said(UpdateText where, const std::string& text) const {
        for (const auto& [w, t] : all)
            if (w == where && t == text) return true;
        return false;
    }
};

class FirmwareUpdateTest : public ::testing::Test {
  protected:
    // One server for the suite: it takes a good second to start.
    static void SetUpTestSuite() { server = new testing::WebServer; }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    // Each test stops early if the shared server failed to start, rather than reporting fetch
    // errors.
    void SetUp() override { ASSERT_TRUE(server_.Running()); }

    // The program folder sits under each test's own temp folder, so tests never see each other's
    // files.
    fs::path Program() const { return folder_ / "program"; }
    fs::path Local(const std::string& name) const { return Program() / "fw" / name; }

    // Downloads and the program share one folder. One logger file, fw/QLT.txt, is checked, and the
    // local adapter firmware is given as 0x25.
    UpdateSetup Setup(const std::string& url) const {
        UpdateSetup setup;
        setup.baseUrl = url;
        setup.downloadFolder = Program();
        setup.programFolder = Program().string() + "/";
        setup.loggerFiles = {"fw/QLT.txt"};
        setup.passPhrase = kPhrase;
        setup.localAdapterFirmware = 0x25;
        return setup;
    }

    // A new fetcher is built per check. It trusts only the suite server's CA, so every check makes
    // a real HTTPS round trip.
    bool Check(const UpdateSetup& setup, Shown& shown) {
        HttpFetchOptions options;
        options.caFile = server_.CaFile();
        const auto fetcher = MakeHttpFetcher(options);
        return CheckFirmwareUpdates(setup, *fetcher, shown.Report());
    }

    static testing::WebServer* server;
    testing::TempFolder folder_;
    // The reference is bound at construction and is valid only between SetUpTestSuite and
    // TearDownTestSuite.
    testing::WebServer& server_ = *server;
};

testing::WebServer* FirmwareUpdateTest::server = nullptr;

TEST_F(FirmwareUpdateTest, ANewerLoggerFirmwareReplacesTheLocalOneAndAnEqualOneDoesNot) {
    const struct {
        const char* local;
        const char* web;
        bool ok, taken;
        const char* label;
    } cases[] = {
        {"TUPO*54.01.50;old", "TUPO*54.01.52;new", true, true, "Upgraded QLT.txt to 1.52"},
        {nullptr, "TUPO*54.01.52;new", true, true, "Upgraded QLT.txt to 1.52"},
        {"TUPO*54.01.52;same", "TUPO*54.01.52;web", true, false,
         "local fw QLT.txt (1.52) is actual (web 1.52) "},
        {"TUPO*54.02.10;newer", "TUPO*54.01.52;web", true, false,
         "local fw QLT.txt (2.10) is actual (web 1.52) "},
        // Firmware of another logger hardware, or no firmware file at all.
        {"TUPO*54.01.50;old", "TUPO*55.01.52;other", false, false, "Cannot find QLT.txt fw on web"},
        {"TUPO*54.01.50;old", "<html>Not here</html>", false, false,
         "Cannot find QLT.txt fw on web"},
    };
    // Each case starts from an empty fw folder. The served container equals the local firmware
    // 0x25, so the adapter step never changes a case's outcome.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.web);
        fs::remove_all(Program());
        fs::create_directories(Program() / "fw");
        // A null local means no local file, and the web file is then taken as an upgrade.
        const std::string local = c.local ? LoggerFirmware(c.local) : std::string();
        if (c.local) WriteFile(Local("QLT.txt"), local);
        server_.Put("QLT.txt", LoggerFirmware(c.web));
        server_.Put("vizmo.tau", Container(0x25));
        Shown shown;
        EXPECT_EQ(Check(Setup(server_.Url()), shown), c.ok);
        EXPECT_EQ(shown.Last(UpdateText::WebLogger), c.label);
        EXPECT_TRUE(shown.Said(UpdateText::Memo, "Downloading QLT.txt from HTTP"));
        if (c.taken) {
            EXPECT_TRUE(shown.Said(UpdateText::Memo, c.label));
            EXPECT_EQ(ReadFile(Local("QLT.txt")), LoggerFirmware(c.web));
        } else if (c.local) {
            EXPECT_EQ(ReadFile(Local("QLT.txt")), local);
        }
        // No t.tmp may stay in the program folder, whether the file was taken or refused.
        EXPECT_FALSE(fs::exists(Program() / "t.tmp"));
        // On failure the message line keeps the last download notice instead of "Finished !".
        EXPECT_EQ(shown.Last(UpdateText::Message),
                  c.ok ? "Finished !" : "Downloading QLT.txt from HTTP");
    }
}

TEST(LocalFirmwareTest, TheLocalVersionLabelNamesTheVersionOrTheMissingFile) {
    testing::TempFolder folder;
    fs::create_directories(folder / "fw");
    WriteFile(folder / "fw" / "QLT3.txt", LoggerFirmware("TUPO*54.01.50;x"));
    Shown shown;
    // A found file reports its version on LocalLogger; a missing one gives the full joined path
    // and is not valid.
    EXPECT_TRUE(ShowLocalFirmware("fw/QLT3.txt", folder.path().string(), shown.Report()).valid);
    EXPECT_EQ(shown.Last(UpdateText::LocalLogger), "1.50");
    EXPECT_FALSE(ShowLocalFirmware("fw/QLT.txt", folder.path().string(), shown.Report()).valid);
    EXPECT_EQ(shown.Last(UpdateText::LocalLogger),
              "File " + (folder / "fw/QLT.txt").string() + " doesnt exists");
}

TEST_F(FirmwareUpdateTest, OnlyAContainerThatVerifiesWithThePassPhraseIsTaken) {
    const std::string local = Container(0x25);
    const std::string newer = Container(0x26);
    // Dropping the last seven bytes leaves a container that must fail verification.
    std::string truncated = newer.substr(0, newer.size() - 7);
    const struct {
        std::string served;
        int localFirmware;
        bool ok;
        std::string label, file;
    } cases[] = {
        {newer, 0x25, true, "Upgraded to $D1.$26", newer},
        {local, 0x25, true, "Already have $D1.$25 or better", local},
        {Container(0x24), 0x25, true, "Already have $D1.$24 or better", local},
        // Nothing local that verifies: any verified container is newer.
        {newer, -1, true, "Upgraded to $D1.$26", newer},
        {Container(0x26, "another phrase"), 0x25, false, "", local},
        {truncated, 0x25, false, "", local},
        {"", -1, false, "", local},
    };
    // Every case stores the 0x25 container locally first. The file column shows whether the served
    // container replaced it; for example, Container(0x24) is accepted but leaves the local copy in
    // place.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label + " " + std::to_string(c.served.size()));
        fs::remove_all(Program());
        fs::create_directories(Program() / "fw");
        WriteFile(Local("vizmo.tau"), local);
        server_.Put("vizmo.tau", c.served);
        UpdateSetup setup = Setup(server_.Url());
        // With no logger files listed, only the adapter container is checked.
        setup.loggerFiles.clear();
        // A value of -1 means no local adapter firmware, so any container that verifies counts as
        // newer.
        setup.localAdapterFirmware = c.localFirmware;
        Shown shown;
        EXPECT_EQ(Check(setup, shown), c.ok);
        if (c.ok)
            EXPECT_EQ(shown.Last(UpdateText::WebAdapter), c.label);
        else
            EXPECT_EQ(shown.Last(UpdateText::WebAdapter).rfind("Refused vizmo.tau from web: ", 0),
                      0u)
                << shown.Last(UpdateText::WebAdapter);
        EXPECT_EQ(ReadFile(Local("vizmo.tau")), c.file);
        EXPECT_FALSE(fs::exists(Program() / "t.tmp"));
    }
}

TEST_F(FirmwareUpdateTest, AnUnreachableServerStopsAtTheFirstFile) {
    fs::create_directories(Program() / "fw");
    WriteFile(Local("QLT.txt"), LoggerFirmware("TUPO*54.01.50;old"));
    UpdateSetup setup = Setup(testing::UnusedLocalUrl());
    // QLT3.txt comes first, and the server is unreachable. Its failure must end the run before
    // QLT.txt is attempted and before the container is fetched.
    setup.loggerFiles = {"fw/QLT3.txt", "fw/QLT.txt"};
    Shown shown;
    EXPECT_FALSE(Check(setup, shown));
    EXPECT_EQ(shown.Last(UpdateText::MainMessage), "Cannot download QLT3.txt from web");
    EXPECT_EQ(shown.Last(UpdateText::WebLogger), "Cannot find QLT3.txt fw on web");
    EXPECT_FALSE(shown.Said(UpdateText::Memo, "Downloading QLT.txt from HTTP"));
    // "(none)" shows that the adapter area never received any text.
    EXPECT_EQ(shown.Last(UpdateText::WebAdapter), "(none)");
    EXPECT_EQ(ReadFile(Local("QLT.txt")), LoggerFirmware("TUPO*54.01.50;old"));
}

TEST_F(FirmwareUpdateTest, TheContainerThatCannotBeFetchedIsSaidOnTheMessageLine) {
    fs::create_directories(Program() / "fw");
    server_.Put("QLT.txt", LoggerFirmware("TUPO*54.01.52;new"));
    // The logger file is served but the container is not, so the failure comes at the adapter
    // step. It is reported on both Message and MainMessage.
    fs::remove(server_.Folder() / "vizmo.tau");
    Shown shown;
    EXPECT_FALSE(Check(Setup(server_.Url()), shown));
    EXPECT_EQ(shown.Last(UpdateText::Message), "Cannot download vizmo.tau from web");
    EXPECT_EQ(shown.Last(UpdateText::MainMessage), "Cannot download vizmo.tau from web");
    EXPECT_EQ(shown.Last(UpdateText::WebAdapter), "(none)");
}

TEST_F(FirmwareUpdateTest, AServerTheClientDoesNotTrustIsRefused) {
    // This second server has its own certificate, which a fetcher holding only the suite server's
    // CA must reject.
    testing::WebServer stranger;
    ASSERT_TRUE(stranger.Running());
    stranger.Put("QLT.txt", LoggerFirmware("TUPO*54.01.52;new"));
    HttpFetchOptions trustsOnlyOurs;
    trustsOnlyOurs.caFile = server_.CaFile();
    std::string body, error;
    EXPECT_FALSE(MakeHttpFetcher(trustsOnlyOurs)->Fetch(stranger.Url() + "QLT.txt", body, error));
    // The error must name the refused URL, and the body must stay empty.
    EXPECT_NE(error.find(stranger.Url()), std::string::npos) << error;
    EXPECT_TRUE(body.empty());
    // The same file from the trusted one comes whole.
    server_.Put("QLT.txt", LoggerFirmware("TUPO*54.01.52;new"));
    EXPECT_TRUE(MakeHttpFetcher(trustsOnlyOurs)->Fetch(server_.Url() + "QLT.txt", body, error))
        << error;
    EXPECT_EQ(body, LoggerFirmware("TUPO*54.01.52;new"));
}

TEST_F(FirmwareUpdateTest, AFileLargerThanTheCapOrAMissingOneIsNotFetched) {
    server_.Put("big.bin", std::string(5000, 'x'));
    HttpFetchOptions options;
    options.caFile = server_.CaFile();
    // The 4096-byte cap is below the 5000-byte file, so the fetch must fail and state the cap.
    options.maxBytes = 4096;
    std::string body, error;
    EXPECT_FALSE(MakeHttpFetcher(options)->Fetch(server_.Url() + "big.bin", body, error));
    EXPECT_NE(error.find("larger than 4096 bytes"), std::string::npos) << error;
    // A missing file fails with the HTTP 404 status in the error.
    EXPECT_FALSE(MakeHttpFetcher(options)->Fetch(server_.Url() + "missing.txt", body, error));
    EXPECT_NE(error.find("404"), std::string::npos) << error;
}

TEST(UpdateServerTest, PlainHttpOnlyReachesThisComputer) {
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://update.vizmo.example.org/vizmo/update/", true},
        {"http://127.0.0.1:8080/", true},
        {"http://localhost/u/", true},
        {"http://[::1]:99/", true},
        {"http://update.vizmo.example.org/", false},
        {"http://127.example.org/", false},
        {"http://127.0.0.1.example.org/", false},
        {"http://user@evil.example@127.0.0.1/", true},
        {"ftp://127.0.0.1/", false},
        {"file:///etc/passwd", false},
        {"https://", false},
    };
    for (const auto& c : cases) EXPECT_EQ(UpdateUrlAllowed(c.url), c.allowed) << c.url;

    testing::WebServer plain(testing::WebServer::Kind::Http);
    ASSERT_TRUE(plain.Running());
    plain.Put("a.txt", "plain");
    std::string body, error;
    // Default options with a plain HTTP server need no CA file.
    EXPECT_TRUE(MakeHttpFetcher({})->Fetch(plain.Url() + "a.txt", body, error)) << error;
    EXPECT_EQ(body, "plain");
}

TEST(UpdateServerTest, TheEnvironmentThenTheConfigurationThenTheCountryNameTheServer) {
    const struct {
        std::map<std::string, std::string> environment;
        const char* configured;
        std::string url;
    } cases[] = {
        {{}, "", kUpdateUrl},
        {{{"LANG", "zh_CN.UTF-8"}}, "", kUpdateUrlChina},
        {{{"LANG", "zh_CN.UTF-8"}, {"LC_ALL", "de_DE"}}, "", kUpdateUrl},
        {{}, "https://mirror.example.net/fw", "https://mirror.example.net/fw/"},
        {{{"VIZMO_UPDATE_URL", "http://127.0.0.1:9/"}},
         "https://mirror.example.net/fw/",
         "http://127.0.0.1:9/"},
    };
    for (const auto& c : cases) {
        // The lookup answers from the case's map and gives an empty string for any unset name.
        const auto lookup = [&](const std::string& name) {
            const auto it = c.environment.find(name);
            return it == c.environment.end() ? std::string() : it->second;
        };
        // VIZMO_UPDATE_URL beats the configured URL. A configured URL beats the locale and gets a
        // trailing '/' added. A zh_CN LANG picks the China URL unless LC_ALL names another locale.
        EXPECT_EQ(UpdateBaseUrl(c.configured, lookup), c.url);
    }
}

TEST_F(FirmwareUpdateTest, TheProgramUpdateNoteIsReadButNothingIsInstalled) {
    server_.Put("proj2.INF",
                "[update]\r\nversion=2.4.1\r\nDate=2026-11-30\r\nNotes=Faster downloads\r\n"
                "Address=https://vizmo.example.org/download\r\n");
    HttpFetchOptions options;
    options.caFile = server_.CaFile();
    const auto fetcher = MakeHttpFetcher(options);
    ProgramUpdateNote note;
    std::string error;
    ASSERT_TRUE(FetchProgramUpdateNote(server_.Url(), *fetcher, note, error)) << error;
    EXPECT_EQ(note.version, "2.4.1");
    EXPECT_EQ(note.date, "2026-11-30");
    EXPECT_EQ(note.notes, "Faster downloads");
    EXPECT_EQ(note.address, "https://vizmo.example.org/download");
    // An address the program must not open is dropped, not shown.
    server_.Put("proj2.INF", "Version=3\nAddress=file:///bin/sh\n");
    // This note has no [update] section and spells the key Version, yet it is still accepted.
    ASSERT_TRUE(FetchProgramUpdateNote(server_.Url(), *fetcher, note, error));
    EXPECT_EQ(note.address, "");
    server_.Put("proj2.INF", "nothing here");
    // Text with none of the expected keys makes the fetch fail.
    EXPECT_FALSE(FetchProgramUpdateNote(server_.Url(), *fetcher, note, error));

    // Versions compare numerically, part by part, so 1.10 is newer than 1.9. Equal versions and
    // 2.0 against 2.0.0 are not newer, while 2.0.1 against 2.0 is.
    for (const auto& [announced, running, newer] : {std::tuple{"1.10", "1.9", true},
                                                    {"1.9", "1.10", false},
                                                    {"2.0", "2.0.0", false},
                                                    {"2.0.1", "2.0", true},
                                                    {"0.1.0", "0.1.0", false}})
        EXPECT_EQ(NewerProgramVersion(announced, running), newer) << announced << " " << running;
}

}  // namespace
}  // namespace vizmo
