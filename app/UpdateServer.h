#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// The update server: where it is, and how one file is fetched from it.
//
// Everything fetched is used only after the update check has verified it,
// but the transport is already strict: HTTPS with the certificate and the
// host name checked, plain HTTP only to this computer (the tests' server),
// no redirects, bounded time and bounded size.

namespace vizmo {

// The built-in update folders: one for computers in China, one for all
// others. Both are placeholders until the project has a server of its own;
// UPDATEURL or VIZMO_UPDATE_URL point the program at a real one.
inline constexpr const char* kUpdateUrl = "https://update.vizmo.example.org/vizmo/update/";
inline constexpr const char* kUpdateUrlChina = "https://update-cn.vizmo.example.org/Vizmo/update/";

// Where update files are fetched from, ending with "/": VIZMO_UPDATE_URL when
// set, else the configuration's UPDATEURL when not empty, else the built-in
// folder for the computer's country. `lookup` reads the environment.
std::string UpdateBaseUrl(const std::string& configured,
                          const std::function<std::string(const std::string&)>& lookup);
// The same over the process environment.
std::string UpdateBaseUrl(const std::string& configured);

// True when the locale variables (LC_ALL, LC_MESSAGES, LANG, first set one
// wins) name China ("zh_CN...").
bool ChinaLocale(const std::function<std::string(const std::string&)>& lookup);

// Whether the program may fetch from `url` at all: https://, or http:// to a
// loopback host (127.0.0.1, [::1], localhost).
bool UpdateUrlAllowed(const std::string& url);

// Fetches one file whole.
class UpdateFetcher {
  public:
    virtual ~UpdateFetcher() = default;
    // The body of `url` into `body`; false, with a sentence in `error`, when
    // it could not be fetched whole (refused address, no connection,
    // certificate, HTTP error status, time-out, too large).
    virtual bool Fetch(const std::string& url, std::string& body, std::string& error) = 0;
};

struct HttpFetchOptions {
    // Certificates to trust instead of the system's (tests); empty: the
    // system's. VIZMO_UPDATE_CA names one for the programs.
    std::string caFile;
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds totalTimeout{60000};
    // Firmware files and containers are tens of kilobytes; anything this
    // large is not one of them.
    std::size_t maxBytes = 4u << 20;

    // The defaults, with caFile from VIZMO_UPDATE_CA.
    static HttpFetchOptions FromEnvironment();
};

// libcurl. Safe to use from any one thread at a time; several fetchers may
// run on several threads.
std::unique_ptr<UpdateFetcher> MakeHttpFetcher(const HttpFetchOptions& options);

}  // namespace vizmo
