/*
 * Runs a real HTTP endpoint inside the test process and takes multipart bodies apart for checking.
 * The constructor binds a socket and starts a thread that takes one connection at a time, reads
 * the request, builds the reply, records the exchange and then sends the answer. The test's thread
 * and the server's thread share the reply settings, the handler and the recorded requests under
 * one mutex, and a condition variable wakes a waiting test once a request is recorded. A byte in a
 * pipe tells the thread to stop.
 */
#include "tests/platform/social_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <optional>
#include <stdexcept>

namespace rvtest {
namespace {

std::string lower(std::string s) {
    // tolower is undefined for negative values other than EOF, and a plain char may be negative,
    // hence the cast to unsigned char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The value of `key="..."` (or key=value) in a header's parameters.
std::string headerParameter(const std::string& header, const std::string& key) {
    size_t at = header.find(key + "=");
    if (at == std::string::npos) return {};
    at += key.size() + 1;
    if (at < header.size() && header[at] == '"') {
        size_t end = header.find('"', at + 1);
        // Without a closing quote `end` is npos, and substr clamps the huge count, so the value
        // runs to the end of the header.
        return header.substr(at + 1, end - at - 1);
    }
    size_t end = header.find(';', at);
    return trim(header.substr(at, end == std::string::npos ? std::string::npos : end - at));
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below writes the chosen one back into
    // `address`.
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listenFd_, 8) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        pipe2(wakePipe_, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot start the loopback HTTP server");
    }
    port_ = ntohs(address.sin_port);
    // Started last, because the thread uses the socket and the pipe at once. Clients that connect
    // earlier wait in the listen queue.
    thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    char b = 1;
    if (write(wakePipe_[1], &b, 1) != 1) {
    }
    // The thread polls these descriptors, so they stay open until it has ended. A request being
    // handled is finished first.
    thread_.join();
    close(listenFd_);
    close(wakePipe_[0]);
    close(wakePipe_[1]);
}

std::string LoopbackHttpServer::baseURL() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void LoopbackHttpServer::respond(int status, std::string body, std::string contentType) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
    body_ = std::move(body);
    contentType_ = std::move(contentType);
}

void LoopbackHttpServer::setHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

bool LoopbackHttpServer::waitForRequests(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is tested before sleeping, so requests recorded earlier count too. The result
    // is false if the timeout passes first.
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

std::vector<HttpExchange> LoopbackHttpServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void LoopbackHttpServer::serve() {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) continue;
        // Looked at before accept, so a stop wins over a connection that is still waiting.
        if (fds[1].revents) return;
        int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        handle(client);
        close(client);
    }
}

void LoopbackHttpServer::handle(int client) {
    // Limits each recv to five seconds, so a silent client cannot hold up the thread, and with it
    // the destructor, forever.
    timeval tv{5, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string data;
    char buffer[16384];
    size_t headerEnd = std::string::npos;
    while (headerEnd == std::string::npos) {
        ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        data.append(buffer, static_cast<size_t>(n));
        // Searches all the data so far, since the blank line may be split between two reads.
        headerEnd = data.find("\r\n\r\n");
    }
    HttpExchange exchange;
    std::string head = data.substr(0, headerEnd);
    size_t lineEnd = head.find("\r\n");
    std::string requestLine = head.substr(0, lineEnd);
    size_t s1 = requestLine.find(' ');
    size_t s2 = requestLine.find(' ', s1 + 1);
    exchange.method = requestLine.substr(0, s1);
    // For "POST /a?b=1 HTTP/1.1", s1 is 4 and s2 is 11, so the target is the 6 characters from 5:
    // "/a?b=1".
    exchange.target = requestLine.substr(s1 + 1, s2 - s1 - 1);
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        size_t end = head.find("\r\n", pos);
        if (end == std::string::npos) end = head.size();
        std::string line = head.substr(pos, end - pos);
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            // Lower-case keys make lookups independent of the client's spelling. A repeated header
            // keeps its last value.
            exchange.headers[lower(line.substr(0, colon))] = trim(line.substr(colon + 1));
        }
        pos = end + 2;
    }
    size_t length = 0;
    if (auto it = exchange.headers.find("content-length"); it != exchange.headers.end()) {
        length = std::stoul(it->second);
    }
    // The reads above may already have taken some of the body; the loop fetches the rest. A body
    // cut short is still recorded as far as it came.
    exchange.body = data.substr(headerEnd + 4);
    while (exchange.body.size() < length) {
        ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        exchange.body.append(buffer, static_cast<size_t>(n));
    }

    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copied so that it runs without the lock: a handler may then call respond() or requests()
        // without deadlocking on the mutex.
        handler = handler_;
    }
    std::optional<HttpReply> reply;
    if (handler) reply = handler(exchange);

    // The request is recorded before the answer goes out, so that a client that has its
    // answer finds its request recorded.
    std::string response;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!reply) reply = HttpReply{status_, body_, contentType_};
        response = "HTTP/1.1 " + std::to_string(reply->status) +
                   " Answer\r\nContent-Type: " + reply->contentType +
                   "\r\nContent-Length: " + std::to_string(reply->body.size()) +
                   "\r\nConnection: close\r\n\r\n" + reply->body;
        requests_.push_back(std::move(exchange));
    }
    changed_.notify_all();
    size_t sent = 0;
    while (sent < response.size()) {
        // send may take only part of the response, hence the loop. MSG_NOSIGNAL turns a closed
        // peer into an error instead of a SIGPIPE that would end the test process.
        ssize_t n = send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
}

std::vector<MultipartPart> parseMultipart(const std::string& contentType, const std::string& body) {
    std::vector<MultipartPart> parts;
    if (contentType.rfind("multipart/form-data", 0) != 0) return parts;
    std::string boundary = "--" + headerParameter(contentType, "boundary");
    size_t pos = body.find(boundary);
    while (pos != std::string::npos) {
        pos += boundary.size();
        if (body.compare(pos, 2, "--") == 0) break;
        pos += 2;  // CRLF
        size_t headEnd = body.find("\r\n\r\n", pos);
        // The CRLF before a delimiter belongs to the delimiter, not to the data, so line breaks
        // inside binary data survive. If headEnd is npos this search fails too, and the check
        // below ends the loop, keeping the parts found so far.
        size_t next = body.find("\r\n" + boundary, headEnd);
        if (headEnd == std::string::npos || next == std::string::npos) break;
        MultipartPart part;
        std::string head = body.substr(pos, headEnd - pos);
        size_t at = 0;
        while (at < head.size()) {
            size_t end = head.find("\r\n", at);
            if (end == std::string::npos) end = head.size();
            std::string line = head.substr(at, end - at);
            std::string name = lower(line.substr(0, line.find(':')));
            if (name == "content-disposition") {
                part.name = headerParameter(line, "name");
                part.fileName = headerParameter(line, "filename");
            } else if (name == "content-type") {
                part.contentType = trim(line.substr(line.find(':') + 1));
            }
            at = end + 2;
        }
        // With headEnd 50 and next 60, the data is the 6 bytes from 54 up to 60.
        part.data = body.substr(headEnd + 4, next - headEnd - 4);
        parts.push_back(std::move(part));
        // Skips the CRLF to stand on the delimiter, where the loop expects to be.
        pos = next + 2;
    }
    return parts;
}

}  // namespace rvtest
