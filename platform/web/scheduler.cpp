// The scheduler: which thread serves which connection, and when a connection
// ends.
//
// Connections wait in epoll sets, one set per core, dealt out in turn as they
// are accepted, and hold no thread while they wait for bytes, for room to
// send or between requests. Each set has a worker that takes its connections
// as they become ready: it reads what has arrived, and once a request is
// whole it runs the handler and writes what the socket takes, itself, so a
// request costs no hand-over between threads. Handlers block (on the
// database): when every worker of a set is blocked, or one computes a long
// request (invariant 9), the set gets a helper, which parks once the set has
// a free worker again. Only handlers block or compute long, and at most
// kMaxRequestsInProgress run at once, so one set per core plus one helper
// per request in progress is every thread the server ever needs
// (maxWorkers); a parked helper moves to the set that needs it.
//
// A connection is an Entry: its Session (the bytes, the request, the
// answer) and the scheduler's own fields (phase, deadline, what it waits for,
// from when it may make room at the cap, evicted, its set), which no one but
// the scheduler touches.
//
// Invariants a change must keep:
//
// 1. An entry is owned by sessions_. Only the thread that holds it (phase
//    held, won by a worker's compare-exchange from armed) may serve it, arm
//    it again or erase it (drop). The timer and the acceptor may only move an
//    armed entry to closing and wake it (endArmed), under the mutex or while
//    they hold a reference (so its descriptor is not reused); the worker that
//    takes the event this raises drops it. Waking shuts down only the
//    reading side of an entry that waits to read, which the client does not
//    see: what it holds goes back in the drop (invariant 4) before its client
//    sees the close.
// 2. An entry is armed one-shot: its next event reaches exactly one worker.
//    A worker that took events it has not reached yet leaves them in its
//    pending slots; the timer may take them back (exchange to null) and arm
//    them again for another worker. Whoever exchanges a slot to null owns
//    that hand-off, up to its drop when it cannot be armed again.
// 3. Under mutex_ runs only bookkeeping: the tables, the counts, worker lists,
//    condition waits, epoll_ctl, shutdown, and a look at the bytes waiting
//    in a socket (FIONREAD, for the few that may make room at the cap).
//    Never a read, a write, a handler, a log line, a join, or the close of a
//    socket: the last reference to an entry (whose destructor closes) is
//    always released after the lock. The timer takes the lock only for work
//    it has found.
// 4. Every exit from serving an entry ends in exactly one of: arm (it waits
//    again, with its deadline) or drop. An arm the system refuses (epoll_ctl
//    fails) ends in drop at once, whatever the timer or the acceptor made of
//    the entry meanwhile: no event will ever come for it, so no one else
//    would. drop hands back the request's budget shares before the socket is
//    shut down, so a client that retries at once finds them free, and
//    decrements its address's count.
// 5. Nothing here waits on a client: sockets are non-blocking, an answer
//    the client does not take waits armed for room under the send limit,
//    and a stop shuts every connection down without waiting for it.
// 6. Every refusal or cut by a limit goes through frontDoorRefused once.
// 7. Every thread started here is joined: a helper that left by the timer,
//    the timer and the remaining workers at stop.
// 8. At the connection cap no set of addresses keeps another out, whatever
//    their sockets send or do not send. A newcomer is let in by closing a
//    connection of the address that holds the most, when that address holds
//    more than the newcomer's: its longest idle one first (yet to send a
//    request, from its accept; kept alive, from kAnsweredGrace after its
//    answer; or draining after a refusal), then its longest in an unfinished
//    request head (from its first byte), then its longest in a body whose
//    last byte came kBodyGrace ago or more, then its longest in an answer
//    that has not moved by kAnswerMoves bytes for kAnswerGrace (reading a
//    few bytes now and then moves nothing). Failing that, the longest idle
//    connection of any address makes room (as nginx does). A connection
//    with bytes waiting in its socket is never idle, whatever it was armed
//    as: it counts as a head (or a body) that has just moved. Never closed to
//    make room: a connection whose handler runs (it is held, not armed), one
//    answered within kAnsweredGrace, a body still arriving, an answer that
//    moves, one whose client has sent a request not read yet (but as the
//    newest head of an address that holds more than the newcomer's); so a
//    client under its address's cap that sends and reads at a normal pace
//    never loses its connection, nor a request it sent.
// 9. Within one worker's batch (what one epoll_wait gave it), connections
//    are served in the order each was first taken by a worker since a
//    worker last began to serve it (readySince, cleared then): a connection
//    handed back by a stuck worker (rescue) goes before every connection of
//    the batch that takes it next first taken after it, and never behind
//    one just answered that sends again at once. Across batches and workers
//    there is no order: the kernel hands out what is ready as it finds it.
//    A set gets a helper when none of its workers is free (none idle or at
//    one entry for less than kStuck) and none computes, or one computes
//    while another is long. The timer looks at the workers each kStuck
//    while one serves (else each tick_, or at once when a worker begins to
//    serve). A worker's processor time on an entry counts from its reading
//    as it began it (or up to kReadCpuAfter before, if it read it then),
//    not from the timer's first look. A worker at one entry past kStuck is
//    long once past kBusy of its processor time on it; else blocked, when it
//    ran less than a quarter of the time since the last look and does not
//    wait for a core; computing otherwise (and at the first look in an
//    entry). So a worker that computes, or waits for a core, holds up its
//    set's other connections only while its entry is short, for a helper
//    would only share its cores and lengthen every request of the set;
//    beside a long one, each connection of the set is served by a thread of
//    its own. A
//    worker thread without its processor clock counts as blocked whenever
//    it is at one entry past kStuck; without its state in /proc, one that
//    waits for a core looks blocked when it ran less than a quarter of the
//    time; either fallback is logged once (event=scheduler).
#include "platform/web/scheduler.h"
#include "platform/log/log.h"

#include <pthread.h>
#include <sched.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <system_error>

// The kernel hands an entry from the thread that arms it (epoll_ctl) to the
// worker that takes its event (epoll_wait): everything the first did before
// arming happens before everything the second does. ThreadSanitizer models
// that hand-off only for EPOLL_CTL_ADD, not for the re-arming with
// EPOLL_CTL_MOD done after every wait, so it is told here; and its
// epoll_ctl reads the socket's descriptor after that point, which the
// worker's close would be reported against, so a re-arming goes to the
// system directly (systemEpollControl).
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#define HANDED_OVER(entry) __tsan_release(entry)
#define TAKEN_OVER(entry) __tsan_acquire(entry)
#else
#define HANDED_OVER(entry) (void)(entry)
#define TAKEN_OVER(entry) (void)(entry)
#endif

namespace web {

namespace {

// A worker at one connection longer than kStuck hands back the others it
// took. Its set gets another worker when it is blocked (waiting on the
// database), or has computed past kBusy of processor time on the entry it
// serves: below that, one that computes or merely waits for a core would
// gain nothing from more threads (they would only share its cores, and
// lengthen every request of its set). Past it, the requests of its set that
// wait behind it are likely shorter than what it has left (the product
// list takes a few milliseconds): they are served beside it, each taking
// its share of the cores, instead of waiting for its end.
constexpr auto kStuck = std::chrono::milliseconds(1);
constexpr auto kBusy = std::chrono::milliseconds(10);
// A worker reads its processor time as it begins an entry if its last
// reading is this old: the error is at most this, the cost one system call
// per batch (or per entry past this long).
constexpr auto kReadCpuAfter = std::chrono::microseconds(200);

// A connection answered moments ago is likely to send again at once: at the
// connection cap it makes room for a newcomer only this long after its
// answer, so a flood of newcomers cannot churn through the clients at work.
constexpr auto kAnsweredGrace = std::chrono::seconds(2);
// A body whose bytes stopped coming this long ago may make room at the cap
// (after the address's idle connections and unfinished heads), or a body
// declared and never sent would hold a place as a head held unfinished can
// no longer. A body that keeps coming, however slowly, keeps its place: the
// request limit bounds it.
constexpr auto kBodyGrace = std::chrono::seconds(2);
// An answer its client has not taken kAnswerMoves of for this long may make
// room at the cap, after the address's idle connections, unfinished heads
// and stalled bodies: the send limit starts again at every byte taken, so a
// client reading a little now and then would otherwise hold its place for
// good.
constexpr auto kAnswerGrace = std::chrono::seconds(5);
constexpr std::uint64_t kAnswerMoves = 32 * 1024;

// A helper parked this long leaves.
constexpr auto kParkedAtMost = std::chrono::seconds(10);

// Bytes the client has sent that no one has read yet.
bool bytesWaiting(int fd) {
  int n = 0;
  return ::ioctl(fd, FIONREAD, &n) == 0 && n > 0;
}

}  // namespace

unsigned usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  unsigned n = ::sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 0;
  if (n == 0) n = std::thread::hardware_concurrency();
  return std::max(2u, n);
}

Scheduler::Scheduler(const Server& owner, const ServerLimits& limits) : context_(owner, limits) {
  context_.memory.setLimit(limits.bodyBudgetBytes);
  context_.disk.setLimit(limits.diskBudgetBytes);
  const unsigned cores = usableCores();
  for (unsigned i = 0; i < cores; ++i) sets_.push_back(std::make_unique<EventSet>());
  tick_ = std::clamp<std::chrono::milliseconds>(
      std::min({limits.idleTimeout, limits.requestTimeout, limits.sendTimeout}) / 4, std::chrono::milliseconds(1),
      std::chrono::milliseconds(100));
}

Scheduler::~Scheduler() {
  stop();
  for (auto& set : sets_)
    if (set->epollFd >= 0) ::close(set->epollFd);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void Scheduler::start() {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) throw std::runtime_error("no eventfd");
  for (auto& set : sets_) {
    set->epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    if (set->epollFd < 0) throw std::runtime_error("no epoll");
    epoll_event ev{};
    ev.events = EPOLLIN;  // level-triggered: every worker sees it at stop
    ev.data.ptr = nullptr;
    if (::epoll_ctl(set->epollFd, EPOLL_CTL_ADD, wakeFd_, &ev) != 0) throw std::runtime_error("no epoll");
  }
  {
    std::lock_guard lock(mutex_);
    for (auto& set : sets_) spawnWorker(*set, false);
    if (workerCount_ < sets_.size()) throw std::runtime_error("no threads");
  }
  timer_ = std::thread([this] { timerLoop(); });
}

std::size_t Scheduler::connections() {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

// ------------------------------------------------------------- admission

// At the connection cap (invariant 8): a connection of the address that
// holds the most makes room for a newcomer from an address that holds
// fewer, its longest idle first, then its longest unfinished head, then its
// longest stalled body, then its longest unmoved answer; else the connection
// idle the longest anywhere, as nginx does: an idle connection costs its
// client only a reconnect, a refused one is lost. A connection that has yet
// to send anything is idle from its accept; one kept alive from
// kAnsweredGrace after its answer. One with bytes waiting in its socket is
// not idle whatever it was armed as: its client has sent (part of) a
// request, which closing it would lose; it counts as a head (or a body)
// that has just moved.
bool Scheduler::makeRoom(std::size_t holds, Admission& a) {
  const Clock::time_point nowAt = Clock::now();
  const std::int64_t now = ticks(nowAt);
  // None when it may not make room now.
  auto candidate = [&](Entry* e, Entry::Cut cut, std::int64_t from, bool looked) -> std::optional<Candidate> {
    if (from == 0 || from > now) return std::nullopt;
    const auto its = perClient_.find(e->session.remote);
    const std::size_t itsHolds = its == perClient_.end() ? 0 : its->second;
    const bool heavier = itsHolds > holds;
    if (!heavier && cut != Entry::Cut::idle) return std::nullopt;
    return Candidate{!heavier, heavier ? itsHolds : 0, cut, from, e, looked};
  };
  candidates_.clear();
  for (const auto& [key, e] : sessions_) {
    // Its phase first: what an armed entry says of itself was written before it was armed.
    if (e->evicted || e->phase.load() != Entry::Phase::armed) continue;
    if (auto c = candidate(key, e->cuts.load(std::memory_order_relaxed),
                           e->evictableFrom.load(std::memory_order_relaxed), false))
      candidates_.push_back(*c);
  }
  // A heap with the best on top: only the few best are ever looked at.
  const auto worse = [](const Candidate& x, const Candidate& y) { return y < x; };
  std::make_heap(candidates_.begin(), candidates_.end(), worse);
  Entry* chosen = nullptr;
  Entry::Cut cut = Entry::Cut::idle;
  while (!candidates_.empty() && !chosen) {
    std::pop_heap(candidates_.begin(), candidates_.end(), worse);
    const Candidate c = candidates_.back();
    candidates_.pop_back();
    const Session::Next waits = c.entry->waitingFor.load();
    if (!c.looked && (waits == Session::Next::idle || waits == Session::Next::request) &&
        bytesWaiting(c.entry->session.fd)) {
      const bool body = c.cut == Entry::Cut::body;
      if (auto again = candidate(c.entry, body ? Entry::Cut::body : Entry::Cut::head,
                                 body ? ticks(nowAt + kBodyGrace) : now, true)) {
        candidates_.push_back(*again);
        std::push_heap(candidates_.begin(), candidates_.end(), worse);
      }
      continue;
    }
    chosen = c.entry;
    cut = c.cut;
  }
  candidates_.clear();
  if (!chosen) return false;
  Entry::Phase expected = Entry::Phase::armed;
  if (!chosen->phase.compare_exchange_strong(expected, Entry::Phase::closing)) return false;
  chosen->evicted = true;
  ++evicting_;
  const Refusal why = cut == Entry::Cut::idle     ? Refusal::evicted
                      : cut == Entry::Cut::answer ? Refusal::evictedUnread
                                                  : Refusal::evictedUnfinished;
  a.refused.push_back({why, chosen->session.remote, -1});
  endArmed(*chosen);
  return true;
}

void Scheduler::endArmed(Entry& e) {
  // An entry that waits for room to send has handed its request's shares
  // back already, and only the writing side raises its event.
  ::shutdown(e.session.fd, e.waitingFor.load() == Session::Next::write ? SHUT_RDWR : SHUT_RD);
}

void Scheduler::admit(int fd, std::string address) {
  Admission a;
  {
    std::lock_guard lock(mutex_);
    admitLocked(fd, std::move(address), a);
  }
  for (const Refused& r : a.refused) {
    if (r.why) frontDoorRefused(*r.why, r.client);
    if (r.fd >= 0) ::close(r.fd);
  }
}  // a connection the system would not watch closes here

void Scheduler::admitLocked(int fd, std::string address, Admission& a) {
  if (context_.stopping) {
    a.refused.push_back({std::nullopt, {}, fd});
    return;
  }
  auto client = perClient_.try_emplace(std::move(address), 0).first;
  if (client->second >= context_.limits.maxConnectionsPerClient) {
    a.refused.push_back({Refusal::clientCap, client->first, fd});
    return;
  }
  auto forget = [&] {
    if (client->second == 0) perClient_.erase(client);
  };
  if (sessions_.size() - evicting_ >= context_.limits.maxConnections && !makeRoom(client->second, a)) {
    a.refused.push_back({Refusal::connectionCap, client->first, fd});
    forget();
    return;
  }
  std::shared_ptr<Entry> e;
  try {
    e = std::make_shared<Entry>(fd, client->first, *sets_[nextSet_++ % sets_.size()]);
  } catch (const std::bad_alloc&) {
    a.refused.push_back({std::nullopt, {}, fd});
    forget();
    return;
  }
  const auto now = Clock::now();
  const auto until = now + context_.limits.idleTimeout;
  e->session.waitFirst(now, until);
  e->deadline = ticks(until);
  e->waitingFor = Session::Next::idle;
  e->evictableFrom = ticks(now);
  e->cuts = Entry::Cut::idle;
  Entry* key = e.get();
  sessions_.emplace(key, std::move(e));
  ++client->second;
  if (!watch(*key, EPOLL_CTL_ADD)) {
    // Not watched: no worker will ever take it; it ends here, unserved.
    a.unwatched = std::move(sessions_[key]);
    sessions_.erase(key);
    --client->second;
    forget();
  }
}

// ------------------------------------------------------------- serving

int Scheduler::systemEpollControl(int epollFd, int op, int fd, epoll_event* event) {
#if defined(__SANITIZE_THREAD__)
  if (op == EPOLL_CTL_MOD) return static_cast<int>(::syscall(SYS_epoll_ctl, epollFd, op, fd, event));
#endif
  return ::epoll_ctl(epollFd, op, fd, event);
}

bool Scheduler::watch(Entry& e, int op) {
  epoll_event ev{};
  ev.events = (e.waitingFor.load() == Session::Next::write ? EPOLLOUT : EPOLLIN | EPOLLRDHUP) | EPOLLONESHOT;
  ev.data.ptr = &e;
  const int epollFd = e.set.epollFd, fd = e.session.fd;
  HANDED_OVER(&e);
  return epollControl_(epollFd, op, fd, &ev) == 0;
}

void Scheduler::arm(Entry& e, const Session::Wait& wait) {
  const Session::Next before = e.waitingFor.load();
  e.deadline = ticks(wait.until);
  e.waitingFor = wait.next;
  // What closing it at the cap would cut, and from when it may (invariant 8).
  Entry::Cut cut = Entry::Cut::idle;
  std::int64_t from = 0;
  switch (wait.next) {
    case Session::Next::idle:
      from = ticks(e.session.idleSince() + (e.session.served() ? kAnsweredGrace : Clock::duration{}));
      break;
    case Session::Next::linger:
      from = ticks(Clock::now());  // refused and answered: only the drain is lost
      break;
    case Session::Next::request:
      // A head from its first byte; a body from its last: one that keeps
      // coming, however slowly, is not cut (the request limit bounds it).
      if (e.session.inHead()) {
        cut = Entry::Cut::head;
        from = ticks(e.session.requestSince());
      } else {
        cut = Entry::Cut::body;
        from = ticks(e.session.requestMovedAt() + kBodyGrace);
      }
      break;
    case Session::Next::write: {
      // Moved only by kAnswerMoves at a time: a client that reads a few
      // bytes now and then does not keep its place that way.
      const std::uint64_t sent = e.session.bytesSent();
      if (before != Session::Next::write || sent - e.sentMark >= kAnswerMoves) {
        e.sentMark = sent;
        e.answerMovedAt = Clock::now();
      }
      cut = Entry::Cut::answer;
      from = ticks(e.answerMovedAt + kAnswerGrace);
      break;
    }
    case Session::Next::close:
      break;
  }
  e.cuts = cut;
  e.evictableFrom = from;
  e.phase = Entry::Phase::armed;  // before the event can reach a worker
  if (watch(e, EPOLL_CTL_MOD)) return;
  // Not watched: no event will ever come for it, so no one else would end
  // it, whatever the timer or the acceptor made of it meanwhile (closing,
  // shut down). It ends here.
  e.phase = Entry::Phase::held;
  drop(e);
}

void Scheduler::drop(Entry& e) {
  e.session.release();  // budgets first: a client that retries at once finds them free
  ::shutdown(e.session.fd, SHUT_WR);
  std::shared_ptr<Entry> last;  // closed once the lock is released
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(&e);
  if (it == sessions_.end()) return;
  last = std::move(it->second);
  sessions_.erase(it);
  if (last->evicted) --evicting_;
  if (auto c = perClient_.find(last->session.remote); c != perClient_.end() && --c->second == 0) perClient_.erase(c);
}

void Scheduler::serve(Entry& e) {
  Session::Wait wait{Session::Next::close, {}};
  try {
    wait = e.session.serve(context_);
  } catch (const std::exception&) {
    wait.next = Session::Next::close;
  }
  if (wait.next == Session::Next::close)
    drop(e);
  else
    arm(e, wait);
}

// ------------------------------------------------------------- workers

void Scheduler::spawnWorker(EventSet& set, bool helper) {
  Worker& w = set.workers.emplace_back();
  w.helper = helper;
  w.set = &set;
  try {
    w.thread = std::thread([this, &w] {
      // Named so that a technician (top -H) and the tests can tell the
      // server's threads from the database engine's.
      ::pthread_setname_np(::pthread_self(), "web-worker");
      workerLoop(w);
      std::lock_guard lock(mutex_);
      if (!w.done) {
        w.done = true;
        --workerCount_;
      }
    });
    ++workerCount_;
  } catch (const std::system_error&) {
    set.workers.pop_back();  // no thread to be had now; the timer tries again
  }
}

bool Scheduler::covered(const EventSet& set, const Worker& self) const {
  for (const auto& w : set.workers)
    if (&w != &self && !w.parked && !w.done && w.busySince.load(std::memory_order_relaxed) == 0) return true;
  return false;
}

Scheduler::Worker::~Worker() {
  if (const int fd = statFd.load(); fd >= 0) ::close(fd);
}

namespace {

// Whether the thread is on a core or waiting for one ("R" in its stat line),
// as opposed to sleeping in a blocking call.
bool runnable(int statFd) {
  if (statFd < 0) return false;
  char line[512];
  const ssize_t n = ::pread(statFd, line, sizeof line - 1, 0);
  if (n <= 0) return false;
  line[n] = '\0';
  // "tid (name) S ...": the name may hold anything but the last ')'.
  const char* close = std::strrchr(line, ')');
  return close && close[1] == ' ' && close[2] == 'R';
}

}  // namespace

Scheduler::Look Scheduler::lookAt(Worker& w, std::int64_t busySince, std::int64_t now) {
  timespec cpu{};
  if (!w.clockKnown || ::clock_gettime(w.cpuClock, &cpu) != 0) return Look::blocked;
  const std::int64_t cpuNs = std::int64_t{cpu.tv_sec} * 1000000000 + cpu.tv_nsec;
  const std::int64_t ran = cpuNs - w.seenCpu;
  const std::int64_t passed =
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::duration(now - w.seenAt)).count();
  // No look since it began serving this entry: nothing to compare with yet.
  const bool first = w.seenAt < busySince;
  w.seenCpu = cpuNs;
  w.seenAt = now;
  // Past kBusy of its own processor time on this entry (not of the clock's,
  // which grows with every thread that shares its cores). Its reading at
  // the start, stored before busySince, is that entry's or a later one's.
  if (cpuNs - w.startCpu.load(std::memory_order_relaxed) >= std::chrono::nanoseconds(kBusy).count())
    return Look::long_;
  // On a core for a quarter of the time since the last look, or waiting for
  // one: computing. Else blocked.
  const bool on = first || ran * 4 > passed || runnable(w.statFd.load(std::memory_order_acquire));
  return on ? Look::computing : Look::blocked;
}

void Scheduler::startedServing(Worker& w) {
  // Its processor time as it begins, read again only when the last reading
  // is kReadCpuAfter old: what it served since then (all of it shorter than
  // that) counts as this entry's, and a reading costs a system call.
  const Clock::time_point now = Clock::now();
  if (w.clockKnown && now - w.cpuReadAt >= kReadCpuAfter) {
    timespec cpu{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu) == 0) {
      w.startCpu.store(std::int64_t{cpu.tv_sec} * 1000000000 + cpu.tv_nsec, std::memory_order_relaxed);
      w.cpuReadAt = now;
    }
  }
  // Seen by the timer before it dozes, or it sees the timer dozing (both
  // sequentially consistent): a worker never serves unlooked-at for a tick.
  w.busySince.store(ticks(now));
  if (!timerDozing_.load()) return;
  {
    std::lock_guard lock(timerMutex_);
    timerDozing_ = false;
  }
  timerWake_.notify_one();
}

void Scheduler::reportFallback(bool noClock, bool noState) {
  if (fallbackReported_.exchange(true)) return;
  std::string why;
  if (noClock)
    why = "no processor clock for the web worker threads: a worker held at one connection past 1 ms gets a helper, "
          "whether it computes or waits for a core";
  else if (noState)
    why = "no thread state in /proc for the web worker threads: a worker that waits for a core looks blocked and gets "
          "a helper, which shares its cores";
  logging::Event e;
  e.level = logging::Level::warn;
  e.event = "scheduler";
  e.message = why;
  logging::write(e);
}

void Scheduler::workerLoop(Worker& self) {
  EventSet* set = self.set;
  // A helper steps aside as soon as another worker of its set is free
  // again (an idle extra thread on the set would take turns at its events,
  // each turn a wake-up) and waits, parked, to be called again, perhaps to
  // another set; one parked for a long while leaves. False when the worker
  // is to end.
  auto carryOn = [&] {
    if (!self.helper) return true;
    std::unique_lock lock(mutex_);
    if (!covered(*set, self)) return true;
    self.parked = true;
    self.wake.wait_for(lock, kParkedAtMost, [&] { return !self.parked || context_.stopping; });
    set = self.set;
    if (!self.parked && !context_.stopping) return true;
    // Leaving: done while still parked, so that the timer calls on no one.
    self.done = true;
    --workerCount_;
    return false;
  };
  if (::pthread_getcpuclockid(::pthread_self(), &self.cpuClock) == 0) self.clockKnown = true;
  self.statFd = ::open("/proc/thread-self/stat", O_RDONLY | O_CLOEXEC);
  if (!self.clockKnown || self.statFd < 0) reportFallback(!self.clockKnown, self.statFd < 0);
  epoll_event events[kBatch];
  for (;;) {
    const int n = ::epoll_wait(set->epollFd, events, kBatch, self.helper ? 5 : -1);
    if (n < 0 && errno != EINTR) return;
    if (n <= 0) {
      if (context_.stopping || (n == 0 && !carryOn())) return;
      continue;
    }
    // Served in the order they were first found ready (invariant 9): one
    // that a stuck worker handed back goes before those of this batch that
    // became ready after it.
    bool stop = false;
    int m = 0;
    Entry* taken[kBatch];
    const std::int64_t seen = ticks(Clock::now());
    for (int i = 0; i < n; ++i) {
      auto* e = static_cast<Entry*>(events[i].data.ptr);
      if (e == nullptr) {
        stop = true;
        continue;
      }
      if (e->readySince.load(std::memory_order_relaxed) == 0) e->readySince.store(seen, std::memory_order_relaxed);
      taken[m++] = e;
    }
    std::stable_sort(taken, taken + m, [](const Entry* a, const Entry* b) {
      return a->readySince.load(std::memory_order_relaxed) < b->readySince.load(std::memory_order_relaxed);
    });
    for (int i = 0; i < m; ++i) self.pending[i].store(taken[i], std::memory_order_release);
    for (int i = 0; i < m; ++i) {
      Entry* e = self.pending[i].exchange(nullptr, std::memory_order_acq_rel);
      if (e == nullptr) continue;  // taken back
      TAKEN_OVER(e);
      startedServing(self);
      Entry::Phase expected = Entry::Phase::armed;
      if (e->phase.compare_exchange_strong(expected, Entry::Phase::held)) {
        e->readySince.store(0, std::memory_order_relaxed);
        serve(*e);
      } else {
        drop(*e);  // its wait ran out, or it made room for another
      }
      self.busySince.store(0, std::memory_order_relaxed);
    }
    if ((stop && context_.stopping) || !carryOn()) return;
  }
}

// ------------------------------------------------------------- the timer

bool Scheduler::anyBusy() const {
  for (const auto& set : sets_)
    for (const auto& w : set->workers)
      if (w.busySince.load() != 0) return true;
  return false;
}

bool Scheduler::rescue(EventSet& set, Clock::time_point now, std::vector<Entry*>& unwatched) {
  bool free = false, computes = false, anyLong = false;
  for (auto& w : set.workers) {
    if (w.parked || w.done) continue;
    const std::int64_t since = w.busySince.load(std::memory_order_relaxed);
    if (since == 0 || now - Clock::time_point(Clock::duration(since)) < kStuck) {
      free = true;
      continue;
    }
    const Look look = lookAt(w, since, ticks(now));
    // Connections it took but has not reached go back to the set, ready
    // again at once (level-triggered) for any worker of the set.
    for (auto& slot : w.pending)
      if (Entry* e = slot.exchange(nullptr, std::memory_order_acq_rel))
        if (!watch(*e, EPOLL_CTL_MOD)) unwatched.push_back(e);
    computes = computes || look == Look::computing;
    anyLong = anyLong || look == Look::long_;
  }
  // A worker that computes keeps its set's other connections waiting only
  // while none of the set is long: beside a long one, they are each served
  // by a thread of their own (invariant 9).
  return free || (computes && !anyLong);
}

void Scheduler::help(EventSet& set) {
  Worker* parked = nullptr;
  for (auto& w : set.workers)
    if (w.parked && !w.done) {
      parked = &w;
      break;
    }
  if (!parked && workerCount_ >= maxWorkers()) {
    // At the bound: a helper parked at another set comes here instead.
    for (auto& other : sets_) {
      if (other.get() == &set) continue;
      for (auto it = other->workers.begin(); it != other->workers.end() && !parked; ++it)
        if (it->parked && !it->done) {
          parked = &*it;
          it->set = &set;
          set.workers.splice(set.workers.end(), other->workers, it);
        }
      if (parked) break;
    }
  }
  if (parked) {
    parked->parked = false;
    parked->wake.notify_one();
  } else if (workerCount_ < maxWorkers()) {
    spawnWorker(set, true);
  }
}

Scheduler::Entries Scheduler::lateWaits(Clock::time_point now) {
  Entries late;
  for (auto& [key, e] : sessions_) {
    if (e->deadline.load() > ticks(now)) continue;
    Entry::Phase expected = Entry::Phase::armed;
    if (e->phase.compare_exchange_strong(expected, Entry::Phase::closing)) late.push_back(e);
  }
  return late;
}

void Scheduler::endLateWaits(Entries& late) {
  // Logged before the close: the line is there once the client sees it.
  for (auto& e : late) {
    switch (e->waitingFor.load()) {
      case Session::Next::request: frontDoorRefused(Refusal::requestTime, e->session.remote); break;
      case Session::Next::write: frontDoorRefused(Refusal::sendTime, e->session.remote); break;
      default: frontDoorRefused(Refusal::idleTime, e->session.remote); break;
    }
    endArmed(*e);
  }
  late.clear();
}

std::list<Scheduler::Worker> Scheduler::finishedWorkers() {
  std::list<Worker> finished;
  for (auto& set : sets_)
    for (auto it = set->workers.begin(); it != set->workers.end();) {
      const auto next = std::next(it);
      if (it->done) finished.splice(finished.end(), set->workers, it);
      it = next;
    }
  return finished;
}

void Scheduler::timerLoop() {
  ::pthread_setname_np(::pthread_self(), "web-timer");
  auto nextScan = Clock::now() + tick_;
  for (;;) {
    {
      // Looks at the workers often only while some are at work; dozing
      // otherwise, until the next tick or a worker that begins to serve
      // (startedServing).
      std::unique_lock wait(timerMutex_);
      timerDozing_ = true;
      const bool dozing = !anyBusy();
      if (!dozing) timerDozing_ = false;
      timerWake_.wait_for(wait, dozing ? tick_ : std::chrono::milliseconds(kStuck),
                          [&] { return context_.stopping.load() || (dozing && !timerDozing_.load()); });
      timerDozing_ = false;
    }
    if (context_.stopping) return;
    const auto now = Clock::now();
    std::vector<Entry*> unwatched;
    std::vector<EventSet*> unserved;
    for (auto& set : sets_)
      if (!rescue(*set, now, unwatched)) unserved.push_back(set.get());
    Entries late;
    std::list<Worker> finished;
    const bool scan = now >= nextScan;
    if (scan || !unserved.empty()) {
      std::lock_guard lock(mutex_);
      for (EventSet* set : unserved) help(*set);
      if (scan) {
        nextScan = now + tick_;
        late = lateWaits(now);
        finished = finishedWorkers();
      }
    }
    // Taken back and not watched again: no event will come for them, and
    // the timer owns their hand-off.
    for (Entry* e : unwatched) {
      TAKEN_OVER(e);
      e->phase = Entry::Phase::held;
      drop(*e);
    }
    endLateWaits(late);
    for (auto& w : finished) w.thread.join();
  }
}

void Scheduler::stop() {
  {
    std::lock_guard lock(mutex_);
    if (context_.stopping.exchange(true)) return;
    // Work in progress is abandoned; connections that wait are woken to end.
    for (auto& [key, e] : sessions_) ::shutdown(e->session.fd, SHUT_RD);
    for (auto& set : sets_)
      for (auto& w : set->workers) w.wake.notify_one();
  }
  { std::lock_guard lock(timerMutex_); }  // the timer is waiting, or sees the stop before it does
  timerWake_.notify_all();
  if (wakeFd_ >= 0) {
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
  }
  if (timer_.joinable()) timer_.join();
  // Handlers are never cut: each worker ends once its handler has returned
  // and its answer has gone out as far as the socket takes it now.
  std::list<Worker> workers;
  {
    std::lock_guard lock(mutex_);
    for (auto& set : sets_) workers.splice(workers.end(), set->workers);
  }
  for (auto& w : workers)
    if (w.thread.joinable()) w.thread.join();
  // Those left waiting close, their budget shares first.
  for (auto& [key, e] : sessions_) e->session.release();
  sessions_.clear();
  perClient_.clear();
}

}  // namespace web
