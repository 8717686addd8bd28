// The loopback HTTP server of the view's tests.
#include "libs/htmlview/tests/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

// The address's port is left 0, so the system picks a free one, which getsockname reads back into
// port_; the thread starts last, once port_ is set.
LoopbackServer::LoopbackServer(std::map<std::string, Answer> answers)
    : answers_(std::move(answers)) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(listener_, 16);
  socklen_t size = sizeof addr;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &size);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  // The flag is set before shutdown, which wakes a poll on the listener, and join comes before
  // close so the thread never polls a closed descriptor.
  stopping_ = true;
  shutdown(listener_, SHUT_RDWR);
  thread_.join();
  close(listener_);
}

std::string LoopbackServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackServer::serve() {
  constexpr int kSliceMs = 20;
  std::map<int, std::string> clients;  // open connections and what they sent
  while (!stopping_) {
    // Rebuilt on every pass: index 0 is the listener, the rest are the open clients; the 20 ms
    // timeout means stopping_ is seen within one slice.
    std::vector<pollfd> watched{{listener_, POLLIN, 0}};
    for (const auto& [fd, request] : clients) watched.push_back({fd, POLLIN, 0});
    if (poll(watched.data(), watched.size(), kSliceMs) <= 0) continue;
    if (watched[0].revents & POLLIN) {
      int client = accept(listener_, nullptr, nullptr);
      // Inserts an empty request buffer for the new connection.
      if (client >= 0) clients[client];
    }
    for (size_t i = 1; i < watched.size(); ++i) {
      if (!watched[i].revents) continue;
      int fd = watched[i].fd;
      // Any event (data, hangup or error) leads to a read; a finished client is closed and erased,
      // which leaves `watched` untouched because it is a copy.
      if (take(fd, &clients[fd])) {
        close(fd);
        clients.erase(fd);
      }
    }
  }
  for (const auto& [fd, request] : clients) close(fd);
}

bool LoopbackServer::take(int client, std::string* request) {
  char block[4096];
  ssize_t got = read(client, block, sizeof block);
  // Zero (the peer closed) or an error ends the connection.
  if (got <= 0) return true;
  request->append(block, static_cast<size_t>(got));
  // A request is complete at its first blank line; any body is ignored, and a partial header is
  // kept for the next pass.
  if (request->find("\r\n\r\n") == std::string::npos) return false;
  answer(client, *request);
  return true;
}

void LoopbackServer::answer(int client, const std::string& request) {
  // The path is the text between the first two spaces, e.g. "GET /page HTTP/1.1" gives "/page"; a
  // query stays part of it, so "/page?x" gets the 404.
  size_t start = request.find(' ') + 1;
  std::string path = request.substr(start, request.find(' ', start) - start);
  auto it = answers_.find(path);
  Answer a = it != answers_.end() ? it->second : Answer{"404 Not Found", "", "text/plain", "none"};
  std::string reply = "HTTP/1.1 " + a.status + "\r\nContent-Type: " + a.type +
                      "\r\nContent-Length: " + std::to_string(a.body.size()) +
                      "\r\nConnection: close\r\n" + a.headers + "\r\n" + a.body;
  size_t sent = 0;
  // Writes until the whole reply is out, resuming after partial writes and giving up on an error.
  while (sent < reply.size()) {
    ssize_t put = write(client, reply.data() + sent, reply.size() - sent);
    if (put <= 0) return;
    sent += static_cast<size_t>(put);
  }
}
