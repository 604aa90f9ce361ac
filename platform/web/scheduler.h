#pragma once
// Which thread serves which connection, and when connections end. See the
// invariants at the top of scheduler.cpp before changing anything here.

#include "platform/web/session.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <time.h>

namespace web {

class Scheduler {
 public:
  Scheduler(const Server& owner, const ServerLimits& limits);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Makes the epoll sets and starts a worker per set and the timer. Throws
  // std::runtime_error when the system gives no epoll set or thread.
  void start();
  // A connection just accepted (non-blocking socket): admitted or closed.
  void admit(int fd, std::string address);
  // Handlers in progress finish (they are asked whether their client still
  // waits, and answer "abandoned"); no client is waited on. Every connection
  // is closed on return.
  void stop();

  // Most worker threads at once: one per set, and one more for each
  // request that may be in progress.
  std::size_t maxWorkers() const { return sets_.size() + kMaxRequestsInProgress; }

 private:
  // A worker takes up to kBatch ready connections at once (one system call
  // for many under load) and serves them in turn; those it has not reached
  // while stuck in a handler are taken back by the timer for others.
  static constexpr int kBatch = 32;
  struct Worker {
    std::atomic<std::int64_t> busySince{0};  // 0 while waiting for work
    std::atomic<bool> clockKnown{false};
    clockid_t cpuClock{};
    // The timer's last look at it: its processor time and the time then.
    std::int64_t seenCpu = 0;
    std::int64_t seenAt = 0;
    bool helper = false;      // came to cover a stuck worker
    bool parked = false;      // a helper not needed now (under mutex)
    EventSet* set = nullptr;  // changes only while parked (under mutex)
    std::condition_variable wake;
    std::array<std::atomic<Session*>, kBatch> pending{};
  };

  void workerLoop(Worker& self);
  void timerLoop();
  void spawnWorker(EventSet& set, bool helper);  // under mutex
  void serve(Session& s);
  void arm(Session& s, Session::Next next);
  static bool watch(Session& s, int op);
  void drop(Session& s);
  // Refusals found under the mutex, reported (logged) once it is released,
  // and then the refused socket closed (-1: none), so that its line is
  // written before the client sees the close.
  struct Refused {
    Refusal why;
    std::string client;
    int fd;
  };
  using Refusals = std::vector<Refused>;
  void turnAway(int fd, Refusal why, const std::string& address, Refusals& refused);
  bool makeRoom(Refusals& refused);  // under mutex
  void admitLocked(int fd, std::string address, Refusals& refused);
  bool covered(const EventSet& set, const Worker& self) const;
  static bool computing(Worker& w, std::int64_t busySince, Clock::time_point now);

  SessionContext context_;
  std::vector<std::unique_ptr<EventSet>> sets_;
  std::size_t nextSet_ = 0;
  int wakeFd_ = -1;  // wakes every worker at stop
  std::chrono::milliseconds tick_{100};
  std::thread timer_;

  std::mutex mutex_;
  std::condition_variable changed_;  // a worker left; the timer is to end
  std::size_t workerCount_ = 0;
  std::unordered_map<Session*, std::shared_ptr<Session>> sessions_;
  std::unordered_map<std::string, std::size_t> perClient_;
  std::size_t evicting_ = 0;  // sessions closed to make room, not yet dropped

  friend struct EventSet;
};

struct EventSet {
  int epollFd = -1;
  std::list<Scheduler::Worker> workers;  // under the scheduler's mutex
};

}  // namespace web
