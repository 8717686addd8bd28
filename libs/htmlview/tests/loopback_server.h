// A loopback HTTP server for the view's tests: a thread answering fixed paths
// on 127.0.0.1, one request per connection.
#pragma once
#include <atomic>
#include <map>
#include <string>
#include <thread>

class LoopbackServer {
 public:
  struct Answer {
    std::string status;   // "200 OK", "302 Found", ...
    std::string headers;  // extra header lines, each ending in "\r\n"
    std::string type;
    std::string body;
  };
  explicit LoopbackServer(std::map<std::string, Answer> answers);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  // "http://127.0.0.1:<port>" followed by path.
  std::string url(const std::string& path) const;

 private:
  void serve();
  // Reads what a client sent; true when its request is complete (then
  // answered) or the client is done.
  bool take(int client, std::string* request);
  void answer(int client, const std::string& request);

  std::map<std::string, Answer> answers_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};
