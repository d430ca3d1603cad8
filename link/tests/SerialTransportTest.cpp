// The serial transport against the simulator's pseudo-terminal face: the same
// adapter and logger models as the D2XX tests, reached through termios.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/NumberFormat.h"
#include "link/AdapterLink.h"
#include "link/LinkError.h"
#include "link/SerialTransport.h"
#include "link/Tick.h"
#include "link/tests/LinkTestSupport.h"
#include "sim/PtyFace.h"
#include "testsupport/LoggerOrder.h"
#include "testsupport/TempFolder.h"

namespace vizmo {
namespace {

using testing::LoggerOrder;
using testing::TempFolder;

// This is the adapter number the simulated adapter reports. The tests compare AdapterNumber and
// LastAdapterNumber with it.
constexpr const char* kNumber = "00-000012345678*73";

// How many of this process's descriptors are open on the device.
int DescriptorsOn(const std::string& device) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(entry.path(), ec) == device) ++count;
    }
    return count;
}

// Each test gets one simulated adapter with a Soil4 logger attached, plus a pseudo-terminal face
// over the bus. The transport opens that face through its DevicePath.
class SerialTransportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The bus comes from sim::TheBus() and outlives each test. It is reset here and again in
        // TearDown so that latency, faults or unplugging set by one test do not carry over into
        // the next.
        bus().Reset();
        adapter_ = bus().AddAdapter();
        bus().AttachLogger(adapter_, sim::LoggerModel::Soil4);
        face_ = std::make_unique<sim::PtyFace>(bus());
    }
    void TearDown() override {
        // The link owns the transport and its open descriptor. It is destroyed first, so the port
        // is closed while its pseudo-terminal still exists, and only then does the face go away.
        link_.reset();
        face_.reset();
        bus().Reset();
    }

    sim::Bus& bus() { return sim::TheBus(); }

    // AdapterLink takes ownership of the transport, so transport_ is a borrowed pointer that is
    // valid only while link_ lives. Calling NewLink again replaces both. Every message the link
    // reports is collected in messages_ for Heard.
    AdapterLink& NewLink(const std::string& path) {
        auto transport = std::make_unique<SerialTransport>(path);
        transport_ = transport.get();
        link_ = std::make_unique<AdapterLink>(std::move(transport));
        link_->SetOnMsg([this](const std::string& m) { messages_.push_back(m); });
        return *link_;
    }

    bool Heard(const std::string& message) const {
        return std::find(messages_.begin(), messages_.end(), message) != messages_.end();
    }

    sim::DeviceId adapter_ = -1;
    std::unique_ptr<sim::PtyFace> face_;
    std::unique_ptr<AdapterLink> link_;
    SerialTransport* transport_ = nullptr;
    std::vector<std::string> messages_;
};

TEST_F(SerialTransportTest, OpensRawAt500000AndTalksToAdapterAndLogger) {
    AdapterLink& link = NewLink(face_->DevicePath());
    // No driver library is involved: the port itself counts as the device.
    EXPECT_EQ(link.HubCount(), 1);
    ASSERT_TRUE(link.StartCommunication());
    EXPECT_EQ(transport_->Baud(), 500000);

    // Raw 8N1 is checked here: eight data bits, no parity, one stop bit, and no hardware or
    // software flow control. There is also no CR translation or bit stripping, no canonical input,
    // echo or signals, and no output processing, so binary frames pass untouched in both
    // directions.
    termios tio{};
    // The link's port handle is the file descriptor itself, so termios can be queried on it
    // directly.
    ASSERT_EQ(tcgetattr(static_cast<int>(link.PortHandle()), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B500000));
    EXPECT_EQ(cfgetispeed(&tio), static_cast<speed_t>(B500000));
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);

    // A pseudo-terminal has no control lines; each failure is told, and the
    // opening went on regardless.
    for (const char* line : {"ClrRTS", "ClrDTR", "SetDTR", "SetRTS"})
        EXPECT_TRUE(Heard(Format("%s: Result:%d", line, SerialTransport::kFailure))) << line;

    // After opening, the adapter query, the hardware and firmware read and a logger transaction
    // all go through the pseudo-terminal.
    EXPECT_EQ(link.AdapterNumber(), kNumber);
    uint8_t hw = 0, fw = 0;
    EXPECT_TRUE(link.ReadHwFw(hw, fw));
    EXPECT_EQ(hw, 209);
    EXPECT_EQ(fw, 37);
    std::string reply;
    EXPECT_EQ(link.RunLoggerTransaction(LoggerOrder("#"), reply), TransactionState::xFinal);
    EXPECT_EQ(reply, "@#=94123456");

    // Closing must leave the handle at kPortClosed, and it must leave no descriptor of this
    // process on the device.
    EXPECT_TRUE(link.CloseCommunication());
    EXPECT_EQ(link.PortHandle(), AdapterLink::kPortClosed);
    EXPECT_EQ(DescriptorsOn(face_->DevicePath()), 0);
}

// A second StartCommunication without a close in between must still leave exactly one descriptor
// on the device, and the reopened port must still answer.
TEST_F(SerialTransportTest, OpeningAgainClosesTheFirstHandle) {
    AdapterLink& link = NewLink(face_->DevicePath());
    ASSERT_TRUE(link.StartCommunication());
    ASSERT_EQ(DescriptorsOn(face_->DevicePath()), 1);
    ASSERT_TRUE(link.StartCommunication());
    EXPECT_EQ(DescriptorsOn(face_->DevicePath()), 1);
    EXPECT_EQ(link.AdapterNumber(), kNumber);
}

// Three openings that fail are checked: a port given by number, a path that does not exist, and a
// regular file. For each one HubCount is 0 before opening, StartCommunication throws a LinkError
// with the exact text, and the handle stays closed afterwards.
TEST_F(SerialTransportTest, MissingPortRaisesCannotOpenAndCountsNoDevice) {
    TempFolder folder;
    const std::string plainFile = (folder.path() / "not-a-port").string();
    // One character is written so the file exists on disk. It is not a terminal, so opening it as
    // a port is expected to fail.
    std::ofstream(plainFile) << "x";
    struct Case {
        std::unique_ptr<AdapterLink> link;
        std::string text;
    };
    Case cases[3];
    // This wraps a transport in a link, so that each case owns its own link.
    const auto over = [](std::unique_ptr<SerialTransport> transport) {
        return std::make_unique<AdapterLink>(std::move(transport));
    };
    cases[0] = {over(std::make_unique<SerialTransport>(9999)), "Cannot open port 9999"};
    cases[1] = {over(std::make_unique<SerialTransport>(std::string("/nonexistent/ttyX"))),
                "Cannot open port /nonexistent/ttyX"};
    cases[2] = {over(std::make_unique<SerialTransport>(plainFile)),
                "Cannot open port " + plainFile};
    for (Case& c : cases) {
        EXPECT_EQ(c.link->HubCount(), 0) << c.text;
        try {
            c.link->StartCommunication();
            ADD_FAILURE() << "no exception for " << c.text;
        } catch (const LinkError& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
        EXPECT_EQ(c.link->PortHandle(), AdapterLink::kPortClosed) << c.text;
    }
}

TEST_F(SerialTransportTest, PurgeDropsAnswersTheAdapterStillOwes) {
    // The adapter answers late; an answer to an abandoned command must not be
    // taken for the answer to the next one.
    bus().SetLatency(adapter_, std::chrono::milliseconds(100));
    AdapterLink& link = NewLink(face_->DevicePath());
    ASSERT_TRUE(link.StartCommunication());
    // The command bytes are written straight into the link's buffer and sent without waiting for
    // an answer, which is how the command is abandoned.
    link.Buffer()[0] = 0x01;
    link.Buffer()[1] = 0xF1;
    ASSERT_TRUE(link.WriteBuf(2));
    SleepMs(20);
    EXPECT_EQ(link.AdapterNumber(), kNumber);
}

TEST_F(SerialTransportTest, ReopeningThePortRestartsTheAdapter) {
    // The adapter asks for a restart until its port is closed and opened
    // again; the transaction restarts it and the next one goes through.
    bus().AddFault(adapter_, testing::MakeFault(sim::FaultKind::PlatformRestart, true));
    AdapterLink& link = NewLink(face_->DevicePath());
    ASSERT_TRUE(link.StartCommunication());
    std::string reply;
    EXPECT_EQ(link.RunLoggerTransaction(LoggerOrder("#"), reply), TransactionState::xUx);
    EXPECT_EQ(link.RunLoggerTransaction(LoggerOrder("#"), reply), TransactionState::xFinal);
    EXPECT_EQ(reply, "@#=94123456");
}

TEST_F(SerialTransportTest, UnpluggedAdapterFallsSilentAndServesAgainWhenBack) {
    AdapterLink& link = NewLink(face_->DevicePath());
    ASSERT_TRUE(link.StartCommunication());
    // While the adapter is unplugged, the port stays open but nothing answers, so the adapter
    // number comes back empty. After plugging it back in, RestartAdapter must succeed and record
    // the number again.
    bus().Unplug(adapter_);
    EXPECT_EQ(link.AdapterNumber(), "");
    bus().Plug(adapter_);
    EXPECT_TRUE(link.RestartAdapter());
    EXPECT_EQ(link.LastAdapterNumber(), kNumber);
}

TEST_F(SerialTransportTest, FailuresOnAnOpenPortNameThePort) {
    AdapterLink& link = NewLink(face_->DevicePath());
    ASSERT_TRUE(link.StartCommunication());
    const int fd = static_cast<int>(link.PortHandle());
    const std::string port = "port " + face_->DevicePath();

    // A folder in the port's place: every read fails, as on a port gone bad.
    TempFolder folder;
    // O_CLOEXEC keeps this helper descriptor from leaking into any child process.
    const int dir = open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    // dup2 puts a directory behind the very descriptor number the link holds, so the link's reads
    // now fail without its handle changing.
    ASSERT_EQ(dup2(dir, fd), fd);
    // The directory stays open through fd, so the original descriptor is no longer needed.
    close(dir);
    try {
        link.ReadChar();
        ADD_FAILURE() << "no exception";
    } catch (const LinkError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot read from the adapter on " + port + " (0 bytes read)");
    }

    // The descriptor gone altogether: the system refuses to close it.
    close(fd);
    try {
        link.CloseCommunication();
        ADD_FAILURE() << "no exception";
    } catch (const LinkError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot close " + port);
    }
    EXPECT_EQ(link.PortHandle(), AdapterLink::kPortClosed);
}

}  // namespace
}  // namespace vizmo
