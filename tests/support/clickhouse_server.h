// One real clickhouse-server for a test, as an ordinary process: its own config, data and log
// in a scratch folder, on loopback ports found by binding port 0. The object stops exactly the
// process it started (SIGTERM, then SIGKILL after a bound) and removes the folder.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace test_clickhouse {

// A loopback port that was free a moment ago (the kernel's pick for port 0).
inline int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

// True once the server answers its HTTP ping ("Ok.").
inline bool Pings(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string req = "GET /ping HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size())) {
      std::string reply;
      char buf[512];
      ssize_t n;
      while ((n = recv(fd, buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<size_t>(n));
      ok = reply.find(" 200 ") != std::string::npos && reply.find("Ok.") != std::string::npos;
    }
  }
  close(fd);
  return ok;
}

// A cluster of one shard, this server itself: a Distributed table over it has a cluster's
// shape without a second server or ZooKeeper.
inline constexpr const char* kSelfCluster = "self";

class Server {
 public:
  // Starts the server and waits (bounded) until it answers; check ok() afterwards.
  Server() {
    for (int attempt = 0; attempt < 3 && !ok_; ++attempt) Start();
  }
  ~Server() { Stop(); }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  bool ok() const { return ok_; }
  int http_port() const { return http_port_; }
  // The store address the service takes for a database of this server.
  std::string Url(const std::string& database) const {
    return "clickhouse://127.0.0.1:" + std::to_string(http_port_) + "/" + database;
  }
  std::string log() const {
    std::ifstream in(dir_.File("server.log"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Stop() {
    if (child_) child_->Stop(SIGTERM);
    child_.reset();
  }

 private:
  void Start() {
    Stop();
    http_port_ = FreePort();
    const int tcp_port = FreePort();
    if (http_port_ <= 0 || tcp_port <= 0 || http_port_ == tcp_port) return;
    const std::string d = dir_.path();
    {
      std::ofstream c(dir_.File("config.xml"));
      c << "<?xml version=\"1.0\"?>\n<yandex>\n"
        << "  <logger><level>warning</level><log>" << d << "/server.log</log><errorlog>" << d
        << "/error.log</errorlog><console>0</console></logger>\n"
        << "  <http_port>" << http_port_ << "</http_port>\n  <tcp_port>" << tcp_port << "</tcp_port>\n"
        << "  <listen_host>127.0.0.1</listen_host>\n"
        << "  <path>" << d << "/data/</path>\n  <tmp_path>" << d << "/tmp/</tmp_path>\n"
        << "  <users_config>" << d << "/users.xml</users_config>\n"
        << "  <default_profile>default</default_profile>\n  <default_database>default</default_database>\n"
        << "  <mark_cache_size>67108864</mark_cache_size>\n"
        << "  <remote_servers><" << kSelfCluster << "><shard><replica><host>127.0.0.1</host><port>" << tcp_port
        << "</port></replica></shard></" << kSelfCluster << "></remote_servers>\n"
        << "</yandex>\n";
      std::ofstream u(dir_.File("users.xml"));
      u << "<?xml version=\"1.0\"?>\n<yandex>\n  <profiles><default/></profiles>\n"
        << "  <users><default><password></password><networks><ip>127.0.0.1</ip></networks>"
        << "<profile>default</profile><quota>default</quota></default></users>\n"
        << "  <quotas><default/></quotas>\n</yandex>\n";
    }
    child_ = std::make_unique<test_child::Child>(
        std::vector<std::string>{"clickhouse-server", "--config-file=" + dir_.File("config.xml")},
        std::vector<std::string>{}, dir_.File("stdout.txt"));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      if (Pings(http_port_)) {
        ok_ = true;
        return;
      }
      if (!child_->running()) return;  // e.g. a port taken in between: try again
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  TempDir dir_;
  std::unique_ptr<test_child::Child> child_;
  int http_port_ = 0;
  bool ok_ = false;
};

}  // namespace test_clickhouse
