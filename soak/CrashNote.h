#pragma once

namespace vizmo::soak {

// Keeps a text that is printed to stderr when the program dies of a fatal
// signal or a sanitizer report, so that a crash names the session (and the
// seed) that caused it. The handlers are installed by the first call; each
// passes the signal on to the handler that was there before (a sanitizer's,
// or the default one), so the crash itself is reported as usual.
void SetCrashNote(const char* text);

}  // namespace vizmo::soak
