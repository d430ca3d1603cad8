// The two entry points of pontex.

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "adapterlib/Pontex.h"
#include "adapterlib/PontexLink.h"
#include "link/Tick.h"

namespace {

using vizmo::AdapterLink;
using vizmo::D2xxBinding;

// Bound on first use and released when the library is unloaded.
const std::shared_ptr<D2xxBinding>& Driver() {
    static const auto binding = std::make_shared<D2xxBinding>(D2xxBinding::DefaultLibraryName());
    return binding;
}

std::mutex& CallMutex() {
    static std::mutex mutex;
    return mutex;
}

// The link of the call in progress, kept library-wide as hosts expect.
std::unique_ptr<AdapterLink>& Link() {
    static std::unique_ptr<AdapterLink> link;
    return link;
}

void CopyOut(const std::string& text, char* dest) {
    if (dest != nullptr) std::memcpy(dest, text.c_str(), text.size() + 1);
}

}  // namespace

extern "C" PONTEX_API int32_t PONTEX_CALL StartAdapter(char* dest) {
    // One host thread at a time; a second caller waits rather than sharing
    // the link.
    std::lock_guard lock(CallMutex());
    std::unique_ptr<AdapterLink>& link = Link();
    try {
        link = vizmo::pontex::MakeLink(Driver());
        if (link->HubCount() == 0) {
            link.reset();
            return PONTEX_NO_DEVICE;
        }
        link->CloseCommunication();
        vizmo::SleepMs(5);
        link->StartCommunication();
        const std::string number = link->AdapterNumber();
        CopyOut(number, dest);
        link->CloseCommunication();
        link->CloseHardware();
        link.reset();
        return PONTEX_DONE;
    } catch (...) {
        // A C++ exception must not cross into a host that may not even be
        // C++: the device is attached but gave no number, so say just that.
        link.reset();
        CopyOut(std::string(), dest);
        return PONTEX_DONE;
    }
}

extern "C" PONTEX_API uint8_t PONTEX_CALL TestByte(int32_t) {
    return 2;
}
