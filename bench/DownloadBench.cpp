// A memory download through the worker, the reply parser, the data store and
// the data file, against the in-process simulator with no answer delay: how
// fast the program's own work (and the simulator's, which runs in the same
// process) gets through a memory.
//
//   vizmo_download_bench [records, default: the whole memory] [chunks per read, default 20]
//                        [decode-only]

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/AdapterLink.h"
#include "link/D2xxBinding.h"
#include "link/D2xxTransport.h"
#include "sim/Bus.h"
#include "sim/InProcessD2xx.h"
#include "sim/MemoryRecord.h"
#include "sim/MemoryScenario.h"
#include "sim/Scenario.h"
#include "store/DataStore.h"
#include "worker/Download.h"
#include "worker/DownloadDecoder.h"
#include "worker/DownloadSink.h"
#include "worker/WorkerContext.h"

namespace {

namespace fs = std::filesystem;

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long PeakKilobytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vizmo;
    const long records = argc > 1 ? std::atol(argv[1]) : 0;
    const long chunks = argc > 2 ? std::atol(argv[2]) : 20;
    const bool decodeOnly = argc > 3 && std::string(argv[3]) == "decode-only";

    const fs::path folder =
        fs::temp_directory_path() / ("vizmo-download-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    setenv("VIZMO_HOME", folder.string().c_str(), 1);

    sim::Bus& bus = sim::TheBus();
    if (const std::string error = sim::LoadScenario(bus, "soil4"); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    bus.SetLatency(0, std::chrono::microseconds(0));
    bus.WithAdapter(0, [&](sim::Adapter& a) {
        sim::MemoryScenario& m = a.GetLogger()->MemorySetup();
        m.fill = records == 0;
        m.records = static_cast<uint32_t>(records);
        m.chunksPerRead = static_cast<uint32_t>(chunks);
        a.GetLogger()->RebuildMemory();
    });

    DataStore data;
    WorkerContext thr(data, [](int) -> std::unique_ptr<AdapterLink> {
        return std::make_unique<AdapterLink>(std::make_unique<D2xxTransport>(
            std::make_shared<D2xxBinding>(sim::InProcessD2xxApi())));
    });
    thr.SetComPort(-1);
    // A window that keeps up: the display copies are taken as they come.
    auto display = std::make_shared<BoundedQueue<Measurement>>(4096);
    display->SetNotify([&] { display->Drain([](BoundedQueue<Measurement>::Message&&) {}); });
    thr.SetMeasurementQueue(display);
    thr.SetReportQueue(std::make_shared<BoundedQueue<WorkerReport>>(1 << 20));
    thr.ModifySettings([&](WorkerSettings& s) {
        s.SaveFolder = folder.string();
        s.SafeMode = true;  // no clock setting afterwards; it is not what is timed
    });
    if (thr.StartAdapter() != 1 || !thr.ReadIdentity() || !thr.ReadSerial()) {
        std::fprintf(stderr, "no simulated logger\n");
        return 1;
    }

    // The simulator keeps every byte exchanged for tests to look at; here
    // that record is dropped as the download goes.
    std::atomic<bool> done{false};
    std::thread sweeper([&] {
        while (!done) {
            bus.ClearLog(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    const double cpuStart = CpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    MemoryCapacity result;
    if (!decodeOnly) result = MemoryDownload().Download(thr, false);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double cpu = CpuSeconds() - cpuStart;
    done = true;
    sweeper.join();

    const auto size = fs::exists(thr.DataFile()) ? fs::file_size(thr.DataFile()) : 0;
    std::printf("records %d (end pointer $%06X, %ld chunk records per read)\n", result.iCount,
                result.LastAddress, chunks);
    std::printf("wall %.3f s  processor %.3f s  %.0f records/s  %.1f us processor per record\n",
                wall, cpu, result.iCount / wall, 1e6 * cpu / std::max(1, result.iCount));
    std::printf("peak memory %.1f MB  data file %.1f MB\n", PeakKilobytes() / 1024.0,
                static_cast<double>(size) / 1e6);

    // The same answers once more without the link and the simulator: what
    // decoding, the data store, the partial file and the display copies
    // cost on their own.
    std::vector<std::string> answers;
    bus.WithAdapter(0, [&](sim::Adapter& a) {
        const sim::MemoryImage& memory = a.GetLogger()->Memory();
        uint32_t address = 0;
        while (address < memory.endPointer) {
            std::string answer;
            for (long i = 0; i < chunks; ++i, address += 8) {
                const std::string chunk = sim::ChunkText(sim::DecodeRecord(memory.At(address)));
                if (chunk.empty()) break;
                answer += "@" + chunk;
            }
            answer += "@" + sim::SafeLineText(address, sim::DecodeRecord(memory.At(address)));
            address += 8;
            answers.push_back(std::move(answer));
        }
    });
    DataStore replayData;
    replayData.SetSaveFolder(folder.string());
    const double replayStart = CpuSeconds();
    uint64_t replayed = 0;
    {
        DownloadSink sink(replayData, display, true);
        sink.OpenPartialFile();
        ReplyParser parser;
        DownloadDecoder decoder(thr, sink, parser);
        decoder.Begin();
        int32_t address = 0;
        for (const std::string& answer : answers) {
            int32_t check = address;
            int32_t idx = 0;
            int32_t reported = 0;
            decoder.Decode(answer, address, check, idx, reported);
            sink.Commit();
            address = reported + 8;
        }
        replayData.SaveDataFile();
        sink.ClosePartialFile(false);
        replayed = sink.Committed();
    }
    const double replayCpu = CpuSeconds() - replayStart;
    std::printf("decoding and filing alone: %llu records, processor %.3f s, %.1f us per record\n",
                static_cast<unsigned long long>(replayed), replayCpu,
                1e6 * replayCpu / static_cast<double>(std::max<uint64_t>(1, replayed)));
    fs::remove_all(folder);
    return replayed > 0 ? 0 : 1;
}
