// Writes corpus seeds from what the simulator says: every logger kind's
// answer to every command it knows (logger_answers), the bytes of whole
// transactions (logger_transaction) and of the answer frames alone
// (answer_frames), also under the faults a real adapter shows.
//
//   vizmo_fuzz_seeds <corpus folder>
//
// Files are named after kind, command and fault, so a second run rewrites
// the same files.

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/TextFunctions.h"
#include "link/AdapterLink.h"
#include "link/D2xxBinding.h"
#include "link/D2xxTransport.h"
#include "sim/Bus.h"
#include "sim/Fault.h"
#include "sim/InProcessD2xx.h"
#include "sim/LoggerModel.h"

namespace {

using namespace vizmo;
namespace fs = std::filesystem;

struct Command {
    const char* text;
    const char* name;
};

const Command kCommands[] = {
    {" ", "identity"}, {"#", "serial"}, {"C", "clock"}, {"Q", "values"},  {"W", "w"},
    {"L", "led"},      {"H", "h"},      {"M", "mode"},  {"P", "end"},     {"B", "bookmark"},
    {"S", "read"},     {"E", "safe"},   {"97", "nb97"}, {"/0", "page0"},  {"/1", "page1"},
    {"/2", "page2"},   {"/3", "page3"}, {"J", "j"},     {"Z", "unknown"},
};

const sim::LoggerModel kKinds[] = {sim::LoggerModel::Soil3,    sim::LoggerModel::Soil4,
                                   sim::LoggerModel::TempOnly, sim::LoggerModel::Dendrometer,
                                   sim::LoggerModel::NbIot,    sim::LoggerModel::Vadlec};

// Faults of one transaction, as the scenario files write them.
const char* const kFaults[] = {
    "doubled-end",      "cut-frame",           "garbage",           "repeat",
    "repeat value=33",  "logger-timeout",      "platform-timeout",  "restart once",
    "platform-id once", "platform-other once", "short-answer once",
};

std::string LoggerOrder(const std::string& command) {
    return std::to_string(command.size() + 3) + ";$55;$40;" + TextToHexFields(command) + "$0D";
}

class Writer {
  public:
    explicit Writer(fs::path top) : top_(std::move(top)) {}

    // Writes a seed unless the harness has one with the same bytes already.
    void Put(const std::string& harness, std::string name, const std::string& bytes) {
        if (!seen_[harness].insert(bytes).second) return;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
        const fs::path folder = top_ / harness;
        fs::create_directories(folder);
        std::ofstream(folder / ("sim-" + name), std::ios::binary) << bytes;
        ++written_;
    }

    int Written() const { return written_; }

  private:
    fs::path top_;
    std::map<std::string, std::set<std::string>> seen_;
    int written_ = 0;
};

std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// One transaction of `command` with a fresh adapter and logger of `kind`,
// under `fault` when one is given.
void Record(Writer& out, sim::LoggerModel kind, const Command& command, const char* fault) {
    sim::Bus& bus = sim::TheBus();
    bus.Reset();
    const sim::DeviceId adapter = bus.AddAdapter();
    bus.AttachLogger(adapter, kind);
    AdapterLink link(
        std::make_unique<D2xxTransport>(std::make_shared<D2xxBinding>(sim::InProcessD2xxApi())));
    if (!link.StartCommunication()) return;
    const std::string name = std::string(sim::LoggerKindName(kind)) + "-" + command.name +
                             (fault ? std::string("-") + fault : std::string());

    if (fault) {
        const std::optional<sim::Fault> parsed = sim::ParseFault(fault);
        if (!parsed) {
            std::fprintf(stderr, "unknown fault: %s\n", fault);
            return;
        }
        bus.AddFault(adapter, *parsed);
    }
    bus.ClearLog(adapter);
    std::string reply;
    link.RunLoggerTransaction(LoggerOrder(command.text), reply);
    out.Put("logger_transaction", name, Text(bus.BytesRead(adapter)));
    if (!fault) out.Put("logger_answers", name, reply);

    bus.ClearLog(adapter);
    FrameBuffer answer{};
    int count = 0;
    link.SendLoggerCommand(LoggerOrder(command.text), answer, count);
    out.Put("answer_frames", name, Text(bus.BytesRead(adapter)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    Writer out(argv[1]);
    for (const sim::LoggerModel kind : kKinds) {
        for (const Command& command : kCommands) Record(out, kind, command, nullptr);
    }
    for (const char* fault : kFaults) {
        Record(out, sim::LoggerModel::Soil4, kCommands[0], fault);
        Record(out, sim::LoggerModel::NbIot, kCommands[14], fault);
    }
    sim::TheBus().Reset();
    std::printf("%d seeds written\n", out.Written());
    return 0;
}
