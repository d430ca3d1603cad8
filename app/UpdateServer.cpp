/*
 * Picks the folder that update files come from and fetches single files from it with libcurl.
 * UpdateBaseUrl tries the environment, then the configuration, then a built-in address chosen by
 * locale. UpdateUrlAllowed admits https with a host, or http to a loopback host. CurlFetcher
 * applies that rule before each transfer and uses a fresh easy handle per call. It collects the
 * body through Write, which refuses to grow it past maxBytes.
 */
#include "app/UpdateServer.h"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>

#include "base/Strings.h"

namespace vizmo {

namespace {

std::string Environment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? value : "";
}

std::string WithSlash(std::string url) {
    if (!url.empty() && url.back() != '/') url += '/';
    return url;
}

// The host of an absolute URL, lower-case, without port, user or brackets.
std::string HostOf(const std::string& url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return {};
    std::size_t start = scheme + 3;
    std::size_t end = url.find_first_of("/?#", start);
    if (end == std::string::npos) end = url.size();
    std::string authority = url.substr(start, end - start);
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        return close == std::string::npos ? std::string()
                                          : LowerCase(authority.substr(1, close - 1));
    }
    return LowerCase(authority.substr(0, authority.find(':')));
}

void InitCurlOnce() {
    static std::once_flag once;
    // libcurl's global setup runs once per process, whichever thread constructs the first fetcher.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
    std::string* body;
    std::size_t limit;
    bool tooLarge = false;
};

size_t Write(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    // This is checked before appending, so body never passes limit. With the 4 MiB default
    // (4194304), holding 4194300 bytes and getting a 10-byte chunk gives 4194310, so the chunk is
    // refused.
    if (sink->body->size() + n > sink->limit) {
        sink->tooLarge = true;
        return 0;  // makes libcurl end the transfer with a write error
    }
    sink->body->append(data, n);
    return n;
}

class CurlFetcher final : public UpdateFetcher {
  public:
    explicit CurlFetcher(HttpFetchOptions options) : options_(std::move(options)) {
        InitCurlOnce();
    }

    bool Fetch(const std::string& url, std::string& body, std::string& error) override {
        body.clear();
        error.clear();
        // A refused address fails before any handle or connection is made.
        if (!UpdateUrlAllowed(url)) {
            error = url + ": only https:// addresses are used (plain http only on this computer)";
            return false;
        }
        // A new handle is made for each call and freed by curl_easy_cleanup on every return path.
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                                 &curl_easy_cleanup);
        if (!curl) {
            error = "the HTTP client could not be started";
            return false;
        }
        CURL* c = curl.get();
        Sink sink{&body, options_.maxBytes};
        char message[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are not followed, so only the address just checked is contacted.
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        // A status of 400 or above ends the transfer with an error instead of delivering the error
        // page as body.
        curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!options_.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options_.caFile.c_str());
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(options_.connectTimeout.count()));
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.totalTimeout.count()));
        // This stops early when the server announces a larger size; Write catches bodies whose
        // size is not announced.
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.maxBytes));
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Write);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
        curl_easy_setopt(c, CURLOPT_USERAGENT, "vizmo-update");
        const CURLcode code = curl_easy_perform(c);
        if (code == CURLE_OK) return true;
        body.clear();
        // Tested first, because a refused write surfaces as a write error whose message would not
        // say the file was too large.
        if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
            error = url + ": larger than " + std::to_string(options_.maxBytes) + " bytes";
        else
            error = url + ": " + (message[0] != '\0' ? message : curl_easy_strerror(code));
        return false;
    }

  private:
    HttpFetchOptions options_;
};

}  // namespace

bool ChinaLocale(const std::function<std::string(const std::string&)>& lookup) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::string value = lookup(name);
        // The first non-empty variable decides alone: an empty LC_ALL, LC_MESSAGES "en_US.UTF-8"
        // and LANG "zh_CN.UTF-8" give false.
        if (!value.empty()) return StartsText("zh_CN", value);
    }
    return false;
}

std::string UpdateBaseUrl(const std::string& configured,
                          const std::function<std::string(const std::string&)>& lookup) {
    // Both texts are trimmed, so one holding only blanks counts as unset. The built-in addresses
    // already end with '/'.
    const std::string fromEnvironment = Trim(lookup("VIZMO_UPDATE_URL"));
    if (!fromEnvironment.empty()) return WithSlash(fromEnvironment);
    const std::string fromConfiguration = Trim(configured);
    if (!fromConfiguration.empty()) return WithSlash(fromConfiguration);
    return ChinaLocale(lookup) ? kUpdateUrlChina : kUpdateUrl;
}

std::string UpdateBaseUrl(const std::string& configured) {
    return UpdateBaseUrl(configured, Environment);
}

bool UpdateUrlAllowed(const std::string& url) {
    if (StartsText("https://", url)) return !HostOf(url).empty();
    if (!StartsText("http://", url)) return false;
    const std::string host = HostOf(url);
    // 127.x.y.z as digits and dots only: "127.example.org" is no loopback.
    const bool loopbackV4 =
        StartsText("127.", host) && host.find_first_not_of("0123456789.") == std::string::npos;
    return host == "localhost" || host == "::1" || loopbackV4;
}

HttpFetchOptions HttpFetchOptions::FromEnvironment() {
    HttpFetchOptions options;
    options.caFile = Environment("VIZMO_UPDATE_CA");
    return options;
}

std::unique_ptr<UpdateFetcher> MakeHttpFetcher(const HttpFetchOptions& options) {
    return std::make_unique<CurlFetcher>(options);
}

}  // namespace vizmo
