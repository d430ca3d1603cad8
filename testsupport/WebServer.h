#pragma once

#include <filesystem>
#include <string>

#include "testsupport/TempFolder.h"

namespace vizmo::testing {

// A small web server on 127.0.0.1 (a free port) serving the files of its
// folder, for the update tests: HTTPS with a certificate made when it
// starts, or plain HTTP. It ends with the object.
class WebServer {
  public:
    enum class Kind { Https, Http };
    explicit WebServer(Kind kind = Kind::Https);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Whether it came up; tests assert this first.
    bool Running() const { return pid_ > 0 && port_ > 0; }
    // The folder it serves; files may be put there while it runs.
    std::filesystem::path Folder() const { return folder_ / "www"; }
    // "https://127.0.0.1:PORT/" (or http://).
    std::string Url() const;
    // The server's own certificate, to hand the client as the one it trusts
    // (empty for plain HTTP).
    std::string CaFile() const;
    // Writes `bytes` as `name` into Folder().
    void Put(const std::string& name, const std::string& bytes) const;

  private:
    TempFolder folder_;
    Kind kind_;
    int pid_ = -1;
    int port_ = 0;
};

// An address on this computer where nothing answers (a port just freed).
std::string UnusedLocalUrl();

}  // namespace vizmo::testing
