// A small HTTP/1.1 server on 127.0.0.1 for the sharing tests: it records every request and
// answers each with the response set last. One connection at a time, "Connection: close".
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rvtest {

struct HttpExchange {
    std::string method;
    std::string target;                          // path and query
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

struct MultipartPart {
    std::string name;
    std::string fileName;
    std::string contentType;
    std::string data;
};

// What a handler answers to one request.
struct HttpReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
};

class LoopbackHttpServer {
  public:
    using Handler = std::function<HttpReply(const HttpExchange&)>;

    LoopbackHttpServer();
    ~LoopbackHttpServer();

    // "http://127.0.0.1:<port>"
    std::string baseURL() const;
    void respond(int status, std::string body, std::string contentType = "application/json");
    // Answers each request with what `handler` makes of it (called on the server's thread)
    // instead of the response set with respond(). An empty handler goes back to that.
    void setHandler(Handler handler);

    // Waits until `count` requests have been recorded.
    bool waitForRequests(size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::vector<HttpExchange> requests() const;

  private:
    void serve();
    void handle(int client);

    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<HttpExchange> requests_;
    int status_ = 200;
    std::string body_ = "{}";
    std::string contentType_ = "application/json";
    Handler handler_;
};

// The parts of a multipart/form-data body, in order; empty when it is not one.
std::vector<MultipartPart> parseMultipart(const std::string& contentType, const std::string& body);

}  // namespace rvtest
