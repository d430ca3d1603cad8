// The link's answer-frame reader and the logger transaction, fed from a
// byte stream through the driver's function table.
//
// Input: the bytes the adapter sends, in the order the link reads them. The
// scripted driver below makes the whole input readable at once and never
// refuses a call: writes are taken whole and dropped, a purge drops nothing
// (the stream is all there is to read), and once the input is used up every
// read finds the queue empty, so the link's time-outs end the last frame.
//
// Fuzz builds run the link's waits on a virtual clock (link/Tick.h), so those
// time-outs cost nothing; the replay test runs them in real time.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "base/TextFunctions.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/Harnesses.h"
#include "link/AdapterLink.h"
#include "link/D2xxBinding.h"
#include "link/D2xxTransport.h"

namespace vizmo::fuzz {

namespace {

// A logger transaction per input is rarely more than a few; the cap only
// guards against a stream that keeps every transaction short.
constexpr int kMaxTransactions = 64;

// The driver's view of the input. The function table has no context
// argument, so the stream is the process's one current input.
struct Script {
    const uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;

    std::size_t Remaining() const { return size - at; }
};

Script& Current() {
    static Script script;
    return script;
}

const d2xx::Handle kHandle = reinterpret_cast<d2xx::Handle>(std::uintptr_t{0x5eed});

void CopyText(void* buffer, const char* text) {
    std::strcpy(static_cast<char*>(buffer), text);
}

d2xx::Status ListDevices(void* arg1, void* arg2, d2xx::Dword flags) {
    if (flags & d2xx::kListNumberOnly) {
        *static_cast<d2xx::Dword*>(arg1) = 1;
        return d2xx::kOk;
    }
    if ((flags & d2xx::kListByIndex) && arg2 != nullptr && arg1 == nullptr) {
        CopyText(arg2, (flags & d2xx::kOpenByDescription) ? "Pedok fuzzed adapter" : "FZ000001");
        return d2xx::kOk;
    }
    return d2xx::kDeviceNotFound;
}

d2xx::Status Open(int, d2xx::Handle* handle) {
    *handle = kHandle;
    return d2xx::kOk;
}

d2xx::Status OpenEx(void*, d2xx::Dword, d2xx::Handle* handle) {
    *handle = kHandle;
    return d2xx::kOk;
}

d2xx::Status Close(d2xx::Handle) {
    return d2xx::kOk;
}
d2xx::Status SetBaudRate(d2xx::Handle, d2xx::Dword) {
    return d2xx::kOk;
}
d2xx::Status SetDataCharacteristics(d2xx::Handle, uint8_t, uint8_t, uint8_t) {
    return d2xx::kOk;
}
d2xx::Status Line(d2xx::Handle) {
    return d2xx::kOk;
}
d2xx::Status Purge(d2xx::Handle, d2xx::Dword) {
    return d2xx::kOk;
}

d2xx::Status Write(d2xx::Handle, void*, d2xx::Dword count, d2xx::Dword* written) {
    *written = count;
    return d2xx::kOk;
}

d2xx::Status Read(d2xx::Handle, void* buffer, d2xx::Dword count, d2xx::Dword* read) {
    Script& s = Current();
    const std::size_t n = std::min<std::size_t>(count, s.Remaining());
    if (n > 0) std::memcpy(buffer, s.data + s.at, n);
    s.at += n;
    *read = static_cast<d2xx::Dword>(n);
    return d2xx::kOk;
}

d2xx::Status GetQueueStatus(d2xx::Handle, d2xx::Dword* count) {
    *count = static_cast<d2xx::Dword>(std::min<std::size_t>(Current().Remaining(), 0xFFFFFFFFu));
    return d2xx::kOk;
}

d2xx::Status SetDivisor(d2xx::Handle, uint16_t) {
    return d2xx::kOk;
}
d2xx::Status GetModemStatus(d2xx::Handle, d2xx::Dword* status) {
    *status = 0;
    return d2xx::kOk;
}
d2xx::Status SetTimeouts(d2xx::Handle, d2xx::Dword, d2xx::Dword) {
    return d2xx::kOk;
}
d2xx::Status SetFlowControl(d2xx::Handle, uint16_t, uint8_t, uint8_t) {
    return d2xx::kOk;
}
int CommState(d2xx::Handle, d2xx::CommState*) {
    return 1;
}

const d2xx::Api& ScriptedApi() {
    static const d2xx::Api api = [] {
        d2xx::Api a;
        a.ListDevices = ListDevices;
        a.Open = Open;
        a.OpenEx = OpenEx;
        a.Close = Close;
        a.SetBaudRate = SetBaudRate;
        a.SetDataCharacteristics = SetDataCharacteristics;
        a.SetDtr = Line;
        a.ClrDtr = Line;
        a.SetRts = Line;
        a.ClrRts = Line;
        a.Purge = Purge;
        a.Write = Write;
        a.Read = Read;
        a.GetQueueStatus = GetQueueStatus;
        a.SetDivisor = SetDivisor;
        a.GetModemStatus = GetModemStatus;
        a.SetTimeouts = SetTimeouts;
        a.SetFlowControl = SetFlowControl;
        a.GetCommState = CommState;
        a.SetCommState = CommState;
        return a;
    }();
    return api;
}

// A link that has opened the scripted adapter, reading `data`.
class ScriptedLink {
  public:
    ScriptedLink(const uint8_t* data, std::size_t size)
        : link_(std::make_unique<D2xxTransport>(std::make_shared<D2xxBinding>(ScriptedApi()))) {
        ScratchFolder();  // where the link would leave its notes (err.txt)
        Current() = Script{data, size, 0};
        // The callbacks' paths run as in the program, with nobody listening.
        link_.SetOnMsg([](const std::string&) {});
        link_.SetOnByte([](uint8_t) {});
        link_.SetOnEndByte([](uint8_t) {});
        NeverThrows("StartCommunication", [&] {
            Check(link_.StartCommunication(), "the scripted adapter did not open");
        });
    }
    ~ScriptedLink() { Current() = Script{}; }
    ScriptedLink(const ScriptedLink&) = delete;
    ScriptedLink& operator=(const ScriptedLink&) = delete;

    AdapterLink& link() { return link_; }
    std::size_t Remaining() const { return Current().Remaining(); }

  private:
    AdapterLink link_;
};

}  // namespace

int AnswerFrames(const uint8_t* data, std::size_t size) {
    ScriptedLink scripted(data, size);
    FrameBuffer answer{};
    // Each call reads at least one byte while there are any, so the loop
    // ends with the input.
    while (scripted.Remaining() > 0) {
        int count = -1;
        const std::size_t before = scripted.Remaining();
        NeverThrows("ReadTextData", [&] { scripted.link().ReadTextData(answer, count); });
        Check(scripted.Remaining() < before, "ReadTextData read nothing from a non-empty queue");
        Check(count >= 1 && static_cast<std::size_t>(count) <= answer.size(),
              "ReadTextData counted outside its buffer");
    }
    return 0;
}

int LoggerTransaction(const uint8_t* data, std::size_t size) {
    ScriptedLink scripted(data, size);
    const std::string command = "Q";
    const std::string order =
        std::to_string(command.size() + 3) + ";$55;$40;" + TextToHexFields(command) + "$0D";
    for (int i = 0; i < kMaxTransactions && scripted.Remaining() > 0; ++i) {
        // A stale reply would show: it holds a CR, which no frame text does.
        std::string reply = "\r";
        NeverThrows("pigCommand", [&] { scripted.link().RunLoggerTransaction(order, reply); });
        // A reply is frame texts, each cut at its CR, 7F or NUL.
        Check(reply.find_first_of(std::string("\r\x7f\0", 3)) == std::string::npos,
              "the reply holds a frame's end byte");
    }
    return 0;
}

}  // namespace vizmo::fuzz
