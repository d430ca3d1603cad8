#include "testsupport/WebServer.h"

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

// Passed to posix_spawnp so the child gets this process's environment, including the PATH used to
// find python3.
extern char** environ;

namespace vizmo::testing {

namespace {

namespace fs = std::filesystem;

// Serves one folder on 127.0.0.1, port 0 (the system picks one), and writes
// the port to a file once it listens.
constexpr const char* kServerScript = R"PY(
import http.server, os, ssl, sys
folder, cert, key, portfile = sys.argv[1:5]
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **k):
        super().__init__(*a, directory=folder, **k)
    def log_message(self, *a):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
if cert:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
with open(portfile + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(portfile + ".tmp", portfile)
server.serve_forever()
)PY";

// Returns the child's pid, or -1 when spawning fails; the argv pointers borrow the strings of args
// for the length of this call.
int Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // POSIX requires argv to end with a null pointer.
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// Returns the std::system status, nonzero when the shell or the command fails; all output is
// thrown away so it stays out of the test log.
int RunQuietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

}  // namespace

WebServer::WebServer(Kind kind) : kind_(kind) {
    // Only Folder() ("www") is served, so the script, key, certificate and port file beside it in
    // folder_ are not reachable over HTTP.
    fs::create_directories(Folder());
    const fs::path script = folder_ / "serve.py";
    // The temporary stream is flushed and closed at the end of this statement, before python3
    // reads the script.
    std::ofstream(script) << kServerScript;
    std::string cert, key;
    if (kind_ == Kind::Https) {
        cert = (folder_ / "cert.pem").string();
        key = (folder_ / "key.pem").string();
        // An EC key is made in milliseconds; the name the client checks is
        // the address it connects to.
        const std::string command =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
            "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
            key + "' -out '" + cert + "'";
        // If openssl fails, pid_ stays -1: Running() is false and the destructor does nothing.
        if (RunQuietly(command) != 0) return;
    }
    const fs::path portFile = folder_ / "port";
    // For HTTP, cert and key are empty strings; they still fill their argv slots, so the port file
    // stays the fourth argument, and the script's `if cert:` skips TLS.
    pid_ = Spawn({"python3", script.string(), Folder().string(), cert, key, portFile.string()});
    if (pid_ <= 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream in(portFile);
        // The script writes a .tmp file and renames it, so the file is complete once it appears.
        // On timeout port_ stays 0 but the child lives on, and the destructor still kills it.
        if (in >> port_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

WebServer::~WebServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // Reaps the child; blocks until it has exited.
    waitpid(pid_, &status, 0);
}

std::string WebServer::Url() const {
    return std::string(kind_ == Kind::Https ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string WebServer::CaFile() const {
    return kind_ == Kind::Https ? (folder_ / "cert.pem").string() : std::string();
}

void WebServer::Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(Folder() / name, std::ios::binary) << bytes;
}

std::string UnusedLocalUrl() {
    // Stays 1 when the socket cannot be made or bound.
    int port = 1;
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s >= 0) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The port is left 0 by the zeroing `{}`, so bind takes any free one; getsockname reads it
        // back and close frees it.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        close(s);
    }
    return "https://127.0.0.1:" + std::to_string(port) + "/";
}

}  // namespace vizmo::testing
