// "doctor" and "simulate --pty" run as the real program, in a process of
// their own: one reads the process-wide driver binding, the other serves
// until it is sent a signal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "link/AdapterLink.h"
#include "link/SerialTransport.h"
#include "testsupport/LoggerOrder.h"
#include "testsupport/TempFolder.h"

// Checks the doctor and simulate commands by running the built program as a child process, and the
// port option by parsing arguments in process. RunProgram runs the program through popen with
// extra environment settings and gathers its standard output and exit code. The simulate test
// starts the program with posix_spawn and the test's own environ, then reads the pseudo-terminal
// path the program prints. It talks to that path over a serial link and finally stops the program
// with SIGTERM. ReadLine bounds every wait with poll, so a silent child cannot hang a test.
extern char** environ;

namespace vizmo::cli {
namespace {

using vizmo::testing::TempFolder;

// status stays -1 when popen fails or the program did not exit normally.
struct Output {
    int status = -1;
    std::string text;
};

// Runs the program with extra environment settings and collects its output.
Output RunProgram(const std::string& environment, const std::string& args) {
    Output result;
    // The environment text goes into the shell command unquoted, so callers quote their own
    // values, as the tests do around paths; only the program path is quoted here.
    const std::string command = "env " + environment + " '" + VIZMO_CLI_FILE + "' " + args;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    // Reads until end of file, that is until the child closes its standard output; standard error
    // is not captured.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.text.append(buffer, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(DoctorCommandTest, AnswersWithAndWithoutAnAdapter) {
    TempFolder home;
    // Each run sees an empty temporary VIZMO_HOME.
    const std::string base = "VIZMO_HOME='" + home.path().string() + "' ";

    // A library path that does not exist drives the no-adapter answer: doctor still exits 0 and
    // suggests next steps instead of saying "Nothing:".
    const Output none = RunProgram(base + "VIZMO_D2XX_LIBRARY=/nonexistent/libftd2xx.so", "doctor");
    EXPECT_EQ(none.status, 0) << none.text;
    EXPECT_TRUE(Has(none.text, "USB driver check: ")) << none.text;
    EXPECT_TRUE(Has(none.text, "D2XX library /nonexistent/libftd2xx.so: not installed"))
        << none.text;
    EXPECT_TRUE(Has(none.text, "What to do next:")) << none.text;
    EXPECT_FALSE(Has(none.text, "Nothing:")) << none.text;

    // The fake D2XX library with the cable-and-adapter scenario reports two devices, one of them
    // the adapter.
    const Output fake = RunProgram(base + "VIZMO_D2XX_LIBRARY='" + VIZMO_FAKE_D2XX_PATH +
                                       "' VIZMO_SIM_SCENARIO=cable-and-adapter",
                                   "doctor");
    EXPECT_EQ(fake.status, 0) << fake.text;
    EXPECT_TRUE(Has(fake.text, "loaded, 2 devices")) << fake.text;
    EXPECT_TRUE(Has(fake.text, "\"Pedok JRN USB adapter\"  serial PDK00002  (the adapter)"))
        << fake.text;
    EXPECT_TRUE(Has(fake.text, "Nothing: the D2XX library reaches the adapter.")) << fake.text;

    // With --port, doctor checks that device path; a missing path is reported and the exit code is
    // still 0.
    const Output port = RunProgram(base, "--port /nonexistent/ttyX doctor");
    EXPECT_EQ(port.status, 0) << port.text;
    EXPECT_TRUE(Has(port.text, "the serial port /nonexistent/ttyX, missing")) << port.text;
}

TEST(DoctorCommandTest, PortOptionNamesADevicePath) {
    // The option works both as "--port X" and as "--port=X", before or after the command; without
    // it port is empty, and an empty value after '=' is a usage error.
    EXPECT_EQ(ParseCommandLine({"--port", "/dev/pts/3", "doctor"}).port, "/dev/pts/3");
    EXPECT_EQ(ParseCommandLine({"doctor", "--port=/dev/ttyUSB1"}).port, "/dev/ttyUSB1");
    EXPECT_FALSE(ParseCommandLine({"doctor"}).port);
    EXPECT_THROW(ParseCommandLine({"--port="}), UsageError);
}

// Reads one line from fd, waiting at most timeoutMs for it.
std::string ReadLine(int fd, int timeoutMs) {
    std::string line;
    char c = 0;
    while (true) {
        pollfd p{fd, POLLIN, 0};
        // Returns what it has on timeout, poll error, end of file or newline, without the newline,
        // so an empty result means either an empty line or nothing; callers treat both as the end.
        if (poll(&p, 1, timeoutMs) <= 0 || read(fd, &c, 1) != 1 || c == '\n') return line;
        line += c;
    }
}

TEST(SimulateCommandTest, ServesThePseudoTerminalUntilInterrupted) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = VIZMO_CLI_FILE;
    std::vector<std::string> args = {program, "simulate", "--pty", "soil4"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its copy of the write end so that reading sees end of file once the child
    // exits.
    close(out[1]);

    const std::string first = ReadLine(out[0], 10000);
    const std::string marker = "Simulated adapter (scenario soil4) at ";
    // rfind with position 0 only matches at the start, so this checks that the line begins with
    // the marker.
    ASSERT_EQ(first.rfind(marker, 0), 0u) << first;
    const std::string device = first.substr(marker.size());

    {
        // The link lives in its own block so the device is closed before the program is signalled.
        AdapterLink link(std::make_unique<SerialTransport>(device));
        EXPECT_EQ(link.HubCount(), 1);
        ASSERT_TRUE(link.StartCommunication());
        EXPECT_EQ(link.AdapterNumber(), "00-000012345678*73");
        std::string reply;
        EXPECT_EQ(link.RunLoggerTransaction(vizmo::testing::LoggerOrder("#"), reply),
                  TransactionState::xFinal);
        EXPECT_EQ(reply, "@#=94123456");
    }

    // SIGTERM must lead to "Stopped." and exit code 0, not to death by the signal.
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    std::string rest;
    // Collects whatever is printed after the signal until output ends or 10 s pass without a line.
    for (std::string line; !(line = ReadLine(out[0], 10000)).empty();) rest += line + "\n";
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(Has(rest, "Stopped.")) << rest;
}

}  // namespace
}  // namespace vizmo::cli
