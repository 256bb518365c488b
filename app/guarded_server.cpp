/*
 * Holds an accepted connection in one polling thread until its first request head is complete, so
 * a slow or silent client occupies no worker. The accept loop hands the socket to Gate, whose
 * thread meters the arriving bytes and then either closes the connection or queues serve on the
 * worker pool with the bytes read so far. There a GuardedStream replays those bytes to the
 * library's request processing and puts later heads on the same connection under the same bounds.
 * A socket has one owner at a time, gate or worker, which also closes it. At shutdown the gate
 * must stop before the workers, because it feeds them.
 */
#include "app/guarded_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace quittel::app {

namespace {

using Clock = std::chrono::steady_clock;

// Set by refuseConnection on the worker thread that handles the request.
thread_local bool tRefused = false;

// Follows a request head byte by byte: complete at its blank line, too large beyond the bounds.
class HeadMeter {
 public:
  enum class State { Reading, Complete, TooLarge };

  // Carriage returns add to the byte count but not to the line length, so lines may end in "\r\n"
  // or "\n". For "GET / HTTP/1.1\r\n\r\n" the first newline closes a line of 14 characters, the
  // second finds length 0 and gives Complete at byte 18. The blank line is tested before the
  // bounds.
  State feed(char c) {
    ++bytes_;
    if (c == '\n') {
      if (lineLength_ == 0) return State::Complete;
      ++lines_;
      lineLength_ = 0;
    } else if (c != '\r') {
      ++lineLength_;
    }
    if (bytes_ > GuardedServer::kMaxHeadBytes || lines_ > GuardedServer::kMaxHeadLines) return State::TooLarge;
    return State::Reading;
  }

 private:
  std::size_t bytes_ = 0;
  std::size_t lines_ = 0;
  std::size_t lineLength_ = 0;
};

// Zero stands for a deadline already passed, since a negative value would make poll wait without
// end. The upper limit keeps the cast to int in range: with 90 s left the result is 60000, and the
// gate's loop simply works out the rest after waking.
int millisUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

bool waitFor(int fd, short events, int millis) {
  pollfd p{fd, events, 0};
  int n;
  do {
    n = ::poll(&p, 1, millis);
  } while (n < 0 && errno == EINTR);
  // Hang-ups and errors count as ready too; the recv or send that follows then reports what
  // happened.
  return n > 0;
}

void closeSocket(int fd) {
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

// Best effort: the client may not read it. What it sent and the gate did not read is drained
// (up to a bound) first, since closing over unread data resets the connection and can discard
// the answer before the client sees it.
void answerAndClose(int fd, const char* statusLine) {
  const std::string answer = std::string("HTTP/1.1 ") + statusLine + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  (void)::send(fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  char sink[4096];
  for (int i = 0; i < 16 && ::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
  }
  ::close(fd);
}

void addressOf(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                      : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  // On failure or for an address other than IPv4 the caller's values stay untouched.
  if (rc != 0 || address.ss_family != AF_INET) return;
  const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
  char text[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) ip = text;
  port = ntohs(in->sin_port);
}

// The connection as the library's request handling reads it: first the bytes the gate already
// read, then the socket. While a request head is read (beginHead until its blank line), the
// head's bounds and deadline hold.
class GuardedStream final : public httplib::Stream {
 public:
  GuardedStream(int fd, std::string buffered, time_t readTimeoutSec, time_t writeTimeoutSec)
      : fd_(fd),
        buffer_(std::move(buffered)),
        readMillis_(static_cast<int>(readTimeoutSec * 1000)),
        writeMillis_(static_cast<int>(writeTimeoutSec * 1000)) {}

  // Must be called before each request on the connection. It starts a fresh count and deadline, so
  // bytes the gate has already metered are counted again here from zero.
  void beginHead() {
    inHead_ = true;
    meter_ = HeadMeter();
    deadline_ = Clock::now() + GuardedServer::kHeadDeadline;
  }
  bool hasBuffered() const { return pos_ < buffer_.size(); }
  bool waitReadable(time_t seconds) const { return waitFor(fd_, POLLIN, static_cast<int>(seconds * 1000)); }

  bool is_readable() const override { return hasBuffered() || waitFor(fd_, POLLIN, readMillis()); }
  bool is_writable() const override { return waitFor(fd_, POLLOUT, writeMillis_); }

  ssize_t read(char* ptr, size_t size) override {
    // The socket is touched only when the buffer is used up. Results follow the library's
    // convention: a positive count, 0 when the peer has closed, -1 for a timeout or failure.
    if (!hasBuffered()) {
      buffer_.clear();
      pos_ = 0;
      if (!waitFor(fd_, POLLIN, readMillis())) return -1;
      buffer_.resize(kChunk);
      ssize_t n;
      do {
        n = ::recv(fd_, buffer_.data(), kChunk, 0);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) {
        buffer_.clear();
        return n < 0 ? -1 : 0;
      }
      buffer_.resize(static_cast<std::size_t>(n));
    }
    std::size_t n = std::min(size, buffer_.size() - pos_);
    if (inHead_) {
      for (std::size_t i = 0; i < n; ++i) {
        const auto state = meter_.feed(buffer_[pos_ + i]);
        if (state == HeadMeter::State::TooLarge) return -1;
        // The read is cut short right after the blank line. What follows in the buffer belongs to
        // the body or the next request and must not count towards this head; it is delivered by
        // the next call, with inHead_ already off.
        if (state == HeadMeter::State::Complete) {
          inHead_ = false;
          n = i + 1;
          break;
        }
      }
    }
    std::memcpy(ptr, buffer_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do {
      n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    // The count may be smaller than size; sending the rest is up to the caller.
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(fd_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(fd_, false, ip, port); }
  socket_t socket() const override { return fd_; }

 private:
  static constexpr std::size_t kChunk = 64 * 1024;

  // Inside a head a wait lasts no longer than what remains until the deadline: with a read timeout
  // of 5 s and 2 s left it is 2 s. Waiting anew for each piece can therefore not stretch the
  // total.
  int readMillis() const { return inHead_ ? std::min(readMillis_, millisUntil(deadline_)) : readMillis_; }

  int fd_;
  std::string buffer_;
  std::size_t pos_ = 0;
  int readMillis_;
  int writeMillis_;
  bool inHead_ = false;
  HeadMeter meter_;
  Clock::time_point deadline_;
};

// Runs the accept loop's hand-over at once: the guarded server only parks the socket in its gate.
class HandOver final : public httplib::TaskQueue {
 public:
  // Called on the accepting thread; fn leads to process_and_close_socket, which only appends to a
  // list. The real queue is workers_, which is why shutdown has nothing to do here.
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

}  // namespace

struct GuardedServer::Gate {
  struct Waiting {
    int fd;
    std::string head;
    HeadMeter meter;
    Clock::time_point deadline;
  };

  // The thread starts in the body, once the members it uses have been initialized.
  explicit Gate(GuardedServer& owner) : server(owner), wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    thread = std::thread([this] { run(); });
  }

  ~Gate() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    signal();
    thread.join();
    // Sockets added after the thread's last look at the list are still here. No lock is needed, as
    // the thread has been joined.
    for (int fd : incoming) closeSocket(fd);
    ::close(wake);
  }

  void add(int fd) {
    {
      std::lock_guard lock(mutex);
      incoming.push_back(fd);
    }
    signal();
  }

  // The eventfd keeps its count until it is read. A signal sent between the loop's locked section
  // and its poll therefore makes that poll return at once instead of being lost.
  void signal() const {
    const std::uint64_t one = 1;
    (void)!::write(wake, &one, sizeof one);
  }

  // The gate's thread. A round takes over new sockets, sheds the oldest ones above the limit,
  // sleeps until data, a signal or the nearest deadline, then sorts every waiting connection into
  // kept, answered or handed over. The waiting list belongs to this thread alone, so the mutex
  // guards only incoming and stopping.
  void run() {
    std::deque<Waiting> waiting;  // oldest first
    std::vector<pollfd> fds;
    while (true) {
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        for (int fd : incoming) waiting.push_back({fd, {}, {}, Clock::now() + kHeadDeadline});
        incoming.clear();
      }
      while (waiting.size() > kMaxWaiting) {
        answerAndClose(waiting.front().fd, "503 Service Unavailable");
        waiting.pop_front();
      }
      // Entry 0 is the wake-up descriptor, so waiting[i] is found at fds[i + 1]; the list must not
      // change between here and the loop below. Rebuilding also zeroes revents, so after an
      // interrupted poll no connection looks ready.
      fds.assign(1, pollfd{wake, POLLIN, 0});
      // With nobody waiting the timeout stays -1 and the thread sleeps until it is signalled.
      int timeout = -1;
      for (const Waiting& w : waiting) {
        fds.push_back(pollfd{w.fd, POLLIN, 0});
        const int left = millisUntil(w.deadline);
        timeout = timeout < 0 ? left : std::min(timeout, left);
      }
      if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
      if (fds[0].revents & POLLIN) {
        std::uint64_t count;
        (void)!::read(wake, &count, sizeof count);
      }
      const auto now = Clock::now();
      std::deque<Waiting> still;
      for (std::size_t i = 0; i < waiting.size(); ++i) {
        Waiting& w = waiting[i];
        if (fds[i + 1].revents == 0) {
          if (now >= w.deadline) {
            answerAndClose(w.fd, "408 Request Timeout");
          } else {
            still.push_back(std::move(w));
          }
          continue;
        }
        switch (readHead(w)) {
          case HeadMeter::State::Reading:
            if (now >= w.deadline) {
              answerAndClose(w.fd, "408 Request Timeout");
            } else {
              still.push_back(std::move(w));
            }
            break;
          case HeadMeter::State::Complete:
            // From here the socket belongs to the job. It is not put into still, so the gate
            // neither polls nor closes it again.
            server.workers_->enqueue([owner = &server, fd = w.fd, head = std::move(w.head)]() mutable {
              owner->serve(fd, std::move(head));
            });
            break;
          case HeadMeter::State::TooLarge: answerAndClose(w.fd, "431 Request Header Fields Too Large"); break;
        }
      }
      waiting = std::move(still);
    }
    for (const Waiting& w : waiting) closeSocket(w.fd);
  }

  // Reads what has arrived; a closed or failed connection is closed here and reported as too
  // large (it is dropped either way).
  static HeadMeter::State readHead(Waiting& w) {
    char chunk[4096];
    // At least one byte is always asked for, and at most one beyond the limit: with kMaxHeadBytes
    // already held, room is 1, and that byte tips the meter to TooLarge unless it completes the
    // head.
    const std::size_t room = kMaxHeadBytes + 1 - std::min(w.head.size(), kMaxHeadBytes);
    const ssize_t n = ::recv(w.fd, chunk, std::min(sizeof chunk, room), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return HeadMeter::State::Reading;
    if (n <= 0) return HeadMeter::State::TooLarge;
    // The whole chunk is stored before metering, since it may reach past the blank line into the
    // body; those bytes are gone from the socket and must travel to the worker with the head.
    w.head.append(chunk, static_cast<std::size_t>(n));
    for (ssize_t i = 0; i < n; ++i) {
      const auto state = w.meter.feed(chunk[i]);
      if (state != HeadMeter::State::Reading) return state;
    }
    return HeadMeter::State::Reading;
  }

  GuardedServer& server;
  int wake;
  std::mutex mutex;
  std::vector<int> incoming;
  bool stopping = false;
  std::thread thread;
};

GuardedServer::GuardedServer(std::size_t workers)
    : workers_(std::make_unique<httplib::ThreadPool>(workers)), gate_(std::make_unique<Gate>(*this)) {
  new_task_queue = [] { return new HandOver(); };
}

GuardedServer::~GuardedServer() {
  // Resetting the gate joins its thread, after which nothing can enqueue any more. The pool then
  // finishes its jobs while the server they use still exists.
  gate_.reset();
  workers_->shutdown();
}

void GuardedServer::refuseConnection() { tRefused = true; }

// Replaces the library's handling on the accepting thread. Despite the name the socket stays open:
// it is parked in the gate, and true is returned before a request has been read.
bool GuardedServer::process_and_close_socket(socket_t sock) {
  gate_->add(sock);
  return true;
}

void GuardedServer::serve(socket_t sock, std::string head) {
  GuardedStream stream(sock, std::move(head), read_timeout_sec_, write_timeout_sec_);
  for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
    // Bytes already buffered, such as the start of a following request, count as activity;
    // otherwise the connection may stay idle for the keep-alive timeout.
    if (!stream.hasBuffered() && !stream.waitReadable(keep_alive_timeout_sec_)) break;
    stream.beginHead();
    // Workers are reused, so a refusal left from an earlier request on this thread would otherwise
    // end this connection too.
    tRefused = false;
    bool closed = false;
    // left == 1 tells the library to announce the close with the last permitted answer; with a
    // maximum of 2 that is the second request.
    const bool answered = process_request(stream, left == 1, closed, nullptr);
    // After a refusal the body may still be unread. Going on would take its bytes for the next
    // request head, so the connection ends.
    if (!answered || closed || tRefused) break;
  }
  closeSocket(sock);
}

}  // namespace quittel::app
