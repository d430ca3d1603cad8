#include "soak/CrashNote.h"

#include <csignal>
#include <cstring>

#ifndef _WIN32
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#define VIZMO_SOAK_SANITIZER 1
#endif

namespace vizmo::soak {

namespace {

char note[8192];
volatile std::sig_atomic_t written = 0;

void WriteNote() {
#ifndef _WIN32
    if (written) return;
    written = 1;
    static const char head[] = "\nvizmo_soak: the program died in ";
    (void)!write(2, head, sizeof head - 1);
    (void)!write(2, note, std::strlen(note));
    (void)!write(2, "\n", 1);
#endif
}

#ifndef _WIN32
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previous[sizeof kSignals / sizeof kSignals[0]];

extern "C" void OnFatalSignal(int signal, siginfo_t* info, void*) {
    WriteNote();
    // Back to the handler from before. A fault the processor raised happens
    // again when this returns and now meets that handler, with its own
    // address; a signal that was sent (abort, kill) is sent once more.
    for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        if (kSignals[i] == signal) sigaction(signal, &previous[i], nullptr);
    if (info == nullptr || info->si_code <= 0) raise(signal);
}
#endif

void Install() {
#ifndef _WIN32
    for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        struct sigaction action {};
        action.sa_sigaction = OnFatalSignal;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(kSignals[i], &action, &previous[i]);
    }
#endif
#ifdef VIZMO_SOAK_SANITIZER
    __sanitizer_set_death_callback(WriteNote);
#endif
}

}  // namespace

void SetCrashNote(const char* text) {
    static const bool installed = (Install(), true);
    (void)installed;
    std::strncpy(note, text, sizeof note - 1);
    note[sizeof note - 1] = '\0';
}

}  // namespace vizmo::soak
