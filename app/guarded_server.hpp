#pragma once
// The browser mode's HTTP server with a guard in front of the request heads.
//
// cpp-httplib 0.11 reads any number of header lines and waits for each byte up to its read
// timeout, on one of its worker threads: one client can grow the process by gigabytes, and a
// few clients trickling a byte every second hold every worker. Here an accepted connection
// first waits in one gate thread, which reads its request head without blocking anyone, within
// kHeadDeadline and at most kMaxHeadBytes and kMaxHeadLines; only a complete head goes to a
// worker, which then handles the request with the head already in memory. Connections beyond
// kMaxWaiting push out the longest-waiting one. Later requests on a kept-alive connection meet
// the same bounds while a worker reads them; a request that the pre-routing handler refused
// (see refuseConnection) ends its connection.
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace quittel::app {

class GuardedServer : public httplib::Server {
 public:
  static constexpr std::size_t kMaxHeadBytes = 16 * 1024;
  static constexpr std::size_t kMaxHeadLines = 100;
  static constexpr std::chrono::seconds kHeadDeadline{5};
  static constexpr std::size_t kMaxWaiting = 256;

  // workers: the threads that handle complete requests.
  explicit GuardedServer(std::size_t workers);
  ~GuardedServer() override;
  GuardedServer(const GuardedServer&) = delete;
  GuardedServer& operator=(const GuardedServer&) = delete;

  // Called from a handler (pre-routing included): the connection of the current request is
  // closed once its answer is sent.
  static void refuseConnection();

 private:
  struct Gate;

  bool process_and_close_socket(socket_t sock) override;
  void serve(socket_t sock, std::string head);

  std::unique_ptr<httplib::ThreadPool> workers_;  // before the gate, which hands work to it
  std::unique_ptr<Gate> gate_;
};

}  // namespace quittel::app
