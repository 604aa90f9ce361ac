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
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <sys/epoll.h>
#include <time.h>

namespace web {

struct EventSet;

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
  // waits, and answer "abandoned"); no client is waited on. Every thread is
  // joined and every connection closed on return.
  void stop();

  // Most worker threads at once: one per set, and one more for each
  // request that may be in progress.
  std::size_t maxWorkers() const { return sets_.size() + kMaxRequestsInProgress; }
  // Connections open now (admitted and not yet dropped).
  std::size_t connections();

  // Stands in for epoll_ctl, so that a test can make the system refuse to
  // watch a connection. Set before start(). A stand-in that lets the call
  // through calls systemEpollControl, the one used without it.
  using EpollControl = int (*)(int epollFd, int op, int fd, epoll_event* event);
  void interceptEpollControl(EpollControl control) { epollControl_ = control; }
  static int systemEpollControl(int epollFd, int op, int fd, epoll_event* event);

 private:
  // One connection as the scheduler sees it: its session, and how and until
  // when it waits. Only the scheduler reads or writes these fields.
  struct Entry {
    Entry(int fd, std::string address, EventSet& s) : session(fd, std::move(address)), set(s) {}
    Session session;
    EventSet& set;
    // armed: in the epoll set; held: a worker has it; closing: the timer or
    // the acceptor ended its wait, the worker that takes its event drops it.
    enum class Phase { armed, held, closing };
    std::atomic<Phase> phase{Phase::armed};
    std::atomic<std::int64_t> deadline{0};  // ticks, while armed
    std::atomic<Session::Next> waitingFor{Session::Next::idle};
    // From when it may make room for a newcomer at the connection cap
    // (ticks; 0: never), and what closing it would cut: nothing but an idle
    // wait (or the drain after a refusal), a request head still unfinished,
    // a body still arriving, or an answer its client does not take.
    std::atomic<std::int64_t> evictableFrom{0};
    enum class Cut : std::uint8_t { idle, head, body, answer };
    std::atomic<Cut> cuts{Cut::idle};
    // The answer bytes its client had taken when its answer last moved (by
    // kAnswerMoves at least), and when. Only its holder reads or writes these.
    std::uint64_t sentMark = 0;
    Clock::time_point answerMovedAt{};
    bool evicted = false;  // under mutex
    // When a worker first took its event since a worker last began to serve
    // it (ticks; 0: not since). Written only by the worker that took its event.
    std::atomic<std::int64_t> readySince{0};
  };

  // A worker takes up to kBatch ready connections at once (one system call
  // for many under load) and serves them in turn; those it has not reached
  // while stuck in a handler are taken back by the timer for others.
  static constexpr int kBatch = 32;
  struct Worker {
    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker();
    std::thread thread;
    // When it began serving the entry it holds (ticks); 0 while it holds none.
    std::atomic<std::int64_t> busySince{0};
    std::atomic<bool> clockKnown{false};
    clockid_t cpuClock{};
    // Its thread's state as the system shows it (-1: none to read), opened
    // by the thread itself and closed once it has been joined.
    std::atomic<int> statFd{-1};
    // Its processor time (ns) as it began the entry it serves, written by
    // itself before busySince, and when it last read it.
    std::atomic<std::int64_t> startCpu{0};
    Clock::time_point cpuReadAt{};
    // The timer's last look at it: its processor time (ns) and the time then
    // (ticks).
    std::int64_t seenCpu = 0;
    std::int64_t seenAt = 0;
    bool helper = false;  // came to cover a stuck worker
    // Written under mutex, read by the timer without it.
    std::atomic<bool> parked{false};  // a helper not needed now
    std::atomic<bool> done{false};    // its loop has ended: to be joined
    EventSet* set = nullptr;          // changes only while parked (under mutex)
    std::condition_variable wake;
    std::array<std::atomic<Entry*>, kBatch> pending{};
  };
  using Entries = std::vector<std::shared_ptr<Entry>>;

  void workerLoop(Worker& self);
  void spawnWorker(EventSet& set, bool helper);  // under mutex
  void serve(Entry& e);
  void arm(Entry& e, const Session::Wait& wait);
  bool watch(Entry& e, int op);
  void drop(Entry& e);

  // The timer's three jobs, each on its own schedule.
  void timerLoop();
  // A worker stuck at one connection hands back the others it took; false
  // when no worker of the set is free to serve it. Those that cannot be
  // watched again are left in `unwatched`, for the timer to drop.
  bool rescue(EventSet& set, Clock::time_point now, std::vector<Entry*>& unwatched);
  // A set whose workers are all stuck gets a helper: a parked one, or a new
  // one while the bound allows it (under mutex).
  void help(EventSet& set);
  // Connections whose wait ran out are moved to closing (under mutex); the
  // caller logs them and shuts them down once the lock is released.
  Entries lateWaits(Clock::time_point now);
  void endLateWaits(Entries& late);
  // Workers whose loop has ended, taken off their sets to be joined (under
  // mutex).
  std::list<Worker> finishedWorkers();
  bool anyBusy() const;

  // Refusals found under the mutex, reported (logged) once it is released,
  // and then the refused socket closed (-1: none), so that its line is
  // written before the client sees the close.
  struct Refused {
    std::optional<Refusal> why;  // none: closed without a line (a stop, no memory)
    std::string client;
    int fd;
  };
  // What admitting leaves for after the lock: refusals, and a connection the
  // system would not watch (closed as its last reference goes).
  struct Admission {
    std::vector<Refused> refused;
    std::shared_ptr<Entry> unwatched;
  };
  // `holds`: connections the newcomer's address has now.
  bool makeRoom(std::size_t holds, Admission& a);  // under mutex
  // Wakes an entry this thread moved from armed to closing, for the worker
  // that takes the event to drop it.
  void endArmed(Entry& e);
  void admitLocked(int fd, std::string address, Admission& a);
  bool covered(const EventSet& set, const Worker& self) const;
  // The timer's look at a worker stuck at an entry since `busySince`: on a
  // core or waiting for one (computing), past kBusy of processor time on
  // that entry (long), or neither (blocked). Invariant 9.
  enum class Look { computing, long_, blocked };
  static Look lookAt(Worker& w, std::int64_t busySince, std::int64_t now);
  // A worker begins to serve an entry: it notes when, and its processor
  // time then, and wakes the timer if it dozes.
  void startedServing(Worker& w);
  // A worker thread without its processor clock or its state in /proc says
  // once what the helper rule becomes without them.
  void reportFallback(bool noClock, bool noState);

  SessionContext context_;
  std::vector<std::unique_ptr<EventSet>> sets_;
  std::size_t nextSet_ = 0;
  int wakeFd_ = -1;  // wakes every worker at stop
  std::chrono::milliseconds tick_{100};
  EpollControl epollControl_ = &Scheduler::systemEpollControl;
  std::thread timer_;
  // The timer sleeps on a lock of its own: waking it often costs the
  // connections nothing.
  std::mutex timerMutex_;
  std::condition_variable timerWake_;  // at stop, and when a worker begins to serve while it dozes
  // Set while the timer sleeps a whole tick because no worker served.
  std::atomic<bool> timerDozing_{false};
  std::atomic<bool> fallbackReported_{false};

  std::mutex mutex_;
  std::size_t workerCount_ = 0;  // threads running a worker loop
  std::unordered_map<Entry*, std::shared_ptr<Entry>> sessions_;
  std::unordered_map<std::string, std::size_t> perClient_;
  std::size_t evicting_ = 0;  // sessions closed to make room, not yet dropped
  // A connection that may make room at the cap, lower first (makeRoom):
  // one of an address holding more than the newcomer's before any other,
  // the most first; then by what closing it cuts, then the longest.
  struct Candidate {
    bool anyAddress;
    std::size_t holds;
    Entry::Cut cut;
    std::int64_t from;
    Entry* entry;
    bool looked;  // its socket was looked at for bytes waiting
    bool operator<(const Candidate& o) const {
      if (anyAddress != o.anyAddress) return !anyAddress;
      if (holds != o.holds) return holds > o.holds;
      if (cut != o.cut) return cut < o.cut;
      return from < o.from;
    }
  };
  std::vector<Candidate> candidates_;  // makeRoom's, kept to spare an allocation per newcomer

  friend struct EventSet;
};

struct EventSet {
  int epollFd = -1;
  // Changed only by the timer (and by start and stop, when there is no
  // timer), always under the scheduler's mutex: the timer reads them without it.
  std::list<Scheduler::Worker> workers;
};

}  // namespace web
