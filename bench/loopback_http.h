#pragma once
// Plain HTTP on 127.0.0.1 for the benchmark, without Qt: a server that hands
// out one prepared file with sendfile(2), so that serving costs next to
// nothing, and a client that stores an answer's body in a file.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace kvxbench {

// Serves `file` for GET requests whose path (the part before '?') is `path`;
// anything else gets 404. One connection at a time, on a thread of its own,
// from construction until destruction. Raises std::runtime_error when the
// file cannot be read or no loopback port can be bound.
class LoopbackFileServer {
public:
    LoopbackFileServer(std::string file, std::string path);
    ~LoopbackFileServer();
    LoopbackFileServer(const LoopbackFileServer&) = delete;
    LoopbackFileServer& operator=(const LoopbackFileServer&) = delete;

    // "http://127.0.0.1:<port>"
    std::string BaseAddress() const;
    int Port() const { return FPort; }

private:
    void Serve();
    void Answer(int client);

    std::string FFile, FPath;
    std::int64_t FSize = 0;
    int FListener = -1;
    int FPort = 0;
    std::atomic<bool> FStopping{false};
    std::thread FThread;
};

// GETs an http://127.0.0.1:<port>/... address and writes the body to
// `target`. Returns the number of body bytes; raises std::runtime_error with
// the reason (not a loopback http address, connection refused, a status other
// than 200, a body shorter than its Content-Length, a write error).
std::int64_t HttpGetToFile(const std::string& url, const std::string& target);

} // namespace kvxbench
