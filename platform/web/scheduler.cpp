// The scheduler: which thread serves which connection, and when a connection
// ends.
//
// Connections wait in epoll sets, one set per core, dealt out in turn as they
// are accepted, and hold no thread while they wait for bytes, for room to
// send or between requests. Each set has a worker that takes its connections
// as they become ready: it reads what has arrived, and once a request is
// whole it runs the handler and writes what the socket takes, itself, so a
// request costs no hand-over between threads. Handlers block (on the
// database): when every worker of a set is blocked, the set gets a helper,
// which parks once the set has a free worker again. Only handlers block, and
// at most kMaxRequestsInProgress run at once, so one set per core plus one
// helper per request in progress is every thread the server ever needs
// (maxWorkers); a parked helper moves to the set that needs it.
//
// Invariants a change must keep:
//
// 1. A session is owned by sessions_. Only the thread that holds it (phase
//    held, won by a worker's compare-exchange from armed) may serve it, arm
//    it again or erase it (drop). The timer and the acceptor may only move an
//    armed session to closing and shut its socket down, under the mutex or
//    while they hold a reference (so its descriptor is not reused); the
//    worker that takes the event this raises drops it.
// 2. A session is armed one-shot: its next event reaches exactly one worker.
//    A worker that took events it has not reached yet leaves them in its
//    pending slots; the timer may take them back (exchange to null) and arm
//    them again for another worker. Whoever exchanges a slot to null owns
//    that hand-off.
// 3. Under mutex_ runs only bookkeeping: the tables, the counts, worker lists,
//    condition waits, epoll_ctl and shutdown. Never a read, a write, a
//    handler, or the close of a socket (drop releases the last reference
//    after the lock).
// 4. Every exit from serving a session ends in exactly one of: arm (it waits
//    again, with its deadline) or drop. drop hands back the request's budget
//    shares before the socket is shut down, so a client that retries at
//    once finds them free, and decrements its address's count.
// 5. Nothing here waits on a client: sockets are non-blocking, an answer
//    the client does not take waits armed for room under the send limit,
//    and a stop shuts every connection down without waiting for it.
// 6. Every refusal or cut by a limit goes through frontDoorRefused once.
#include "platform/web/scheduler.h"

#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

// The kernel hands a session from the thread that arms it (epoll_ctl) to the
// worker that takes its event (epoll_wait): everything the first did before
// arming happens before everything the second does. ThreadSanitizer models
// that hand-off only for EPOLL_CTL_ADD, not for the re-arming with
// EPOLL_CTL_MOD done after every wait, so it is told here.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#define HANDED_OVER(session) __tsan_release(session)
#define TAKEN_OVER(session) __tsan_acquire(session)
#else
#define HANDED_OVER(session) (void)(session)
#define TAKEN_OVER(session) (void)(session)
#endif

namespace web {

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
    ::epoll_ctl(set->epollFd, EPOLL_CTL_ADD, wakeFd_, &ev);
  }
  {
    std::lock_guard lock(mutex_);
    for (auto& set : sets_) spawnWorker(*set, false);
    if (workerCount_ < sets_.size()) throw std::runtime_error("no threads");
  }
  timer_ = std::thread([this] { timerLoop(); });
}

void Scheduler::turnAway(int fd, Refusal why, const std::string& address, Refusals& refused) {
  refused.push_back({why, address, fd});
}

// At the connection cap, the connection that has waited longest between two
// requests makes room for the new one, as nginx does: an idle kept-alive
// connection costs its client only a reconnect, a refused one is lost. One
// answered moments ago is likely to send again at once and is left alone, so
// a flood of newcomers cannot churn through the clients at work.
bool Scheduler::makeRoom(Refusals& refused) {
  constexpr auto kIdleAtLeast = std::chrono::seconds(2);
  const std::int64_t latest = ticks(Clock::now() - kIdleAtLeast);
  Session* oldest = nullptr;
  std::int64_t since = 0;
  for (const auto& [key, s] : sessions_) {
    const std::int64_t idle = s->idleSince.load(std::memory_order_relaxed);
    if (idle == 0 || idle > latest || s->evicted || s->phase.load() != Session::Phase::armed) continue;
    if (!oldest || idle < since) {
      oldest = key;
      since = idle;
    }
  }
  if (!oldest) return false;
  Session::Phase expected = Session::Phase::armed;
  if (!oldest->phase.compare_exchange_strong(expected, Session::Phase::closing)) return false;
  oldest->evicted = true;
  ++evicting_;
  refused.push_back({Refusal::evicted, oldest->remote, -1});
  ::shutdown(oldest->fd, SHUT_RDWR);
  return true;
}

void Scheduler::admit(int fd, std::string address) {
  Refusals refused;
  admitLocked(fd, std::move(address), refused);
  for (const Refused& r : refused) {
    frontDoorRefused(r.why, r.client);
    if (r.fd >= 0) ::close(r.fd);
  }
}

void Scheduler::admitLocked(int fd, std::string address, Refusals& refused) {
  std::lock_guard lock(mutex_);
  if (context_.stopping) {
    ::close(fd);
    return;
  }
  auto client = perClient_.try_emplace(std::move(address), 0).first;
  if (client->second >= context_.limits.maxConnectionsPerClient) {
    turnAway(fd, Refusal::clientCap, client->first, refused);
    return;
  }
  if (sessions_.size() - evicting_ >= context_.limits.maxConnections && !makeRoom(refused)) {
    turnAway(fd, Refusal::connectionCap, client->first, refused);
    if (client->second == 0) perClient_.erase(client);
    return;
  }
  std::shared_ptr<Session> s;
  try {
    s = std::make_shared<Session>(fd, client->first);
  } catch (const std::bad_alloc&) {
    ::close(fd);
    if (client->second == 0) perClient_.erase(client);
    return;
  }
  const auto until = Clock::now() + context_.limits.idleTimeout;
  s->waitFirst(until);
  s->deadline = ticks(until);
  s->waitingFor = Session::Next::idle;
  s->set = sets_[nextSet_++ % sets_.size()].get();
  Session* key = s.get();
  sessions_.emplace(key, std::move(s));
  ++client->second;
  if (!watch(*key, EPOLL_CTL_ADD)) {
    // Not watched: no worker will ever take it; it ends here, unserved.
    key->release();
    if (--client->second == 0) perClient_.erase(client);
    sessions_.erase(key);
  }
}

bool Scheduler::watch(Session& s, int op) {
  epoll_event ev{};
  ev.events = (s.waitingFor.load() == Session::Next::write ? EPOLLOUT : EPOLLIN | EPOLLRDHUP) | EPOLLONESHOT;
  ev.data.ptr = &s;
  const int epollFd = s.set->epollFd, fd = s.fd;
  HANDED_OVER(&s);
  return ::epoll_ctl(epollFd, op, fd, &ev) == 0;
}

void Scheduler::arm(Session& s, Session::Next next) {
  s.deadline = ticks(s.waitUntil);
  s.waitingFor = next;
  s.idleSince = next == Session::Next::idle && s.served() ? ticks(Clock::now()) : 0;
  s.phase = Session::Phase::armed;  // before the event can reach a worker
  if (!watch(s, EPOLL_CTL_MOD)) {
    // Not watched any more: only its worker may end it, so end it now.
    Session::Phase expected = Session::Phase::armed;
    if (s.phase.compare_exchange_strong(expected, Session::Phase::held)) drop(s);
  }
}

void Scheduler::drop(Session& s) {
  s.release();  // budgets first: a client that retries at once finds them free
  ::shutdown(s.fd, SHUT_WR);
  std::shared_ptr<Session> last;  // closed once the lock is released
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(&s);
  if (it == sessions_.end()) return;
  last = std::move(it->second);
  sessions_.erase(it);
  if (last->evicted) --evicting_;
  if (auto c = perClient_.find(last->remote); c != perClient_.end() && --c->second == 0) perClient_.erase(c);
}

void Scheduler::serve(Session& s) {
  Session::Next next = Session::Next::close;
  try {
    next = s.serve(context_);
  } catch (const std::exception&) {
    next = Session::Next::close;
  }
  if (next == Session::Next::close)
    drop(s);
  else
    arm(s, next);
}

void Scheduler::spawnWorker(EventSet& set, bool helper) {
  Worker& w = set.workers.emplace_back();
  w.helper = helper;
  w.set = &set;
  try {
    std::thread([this, &w] {
      // Named so that a technician (top -H) and the tests can tell the
      // server's threads from the database engine's.
      ::pthread_setname_np(::pthread_self(), "web-worker");
      workerLoop(w);
      std::lock_guard lock(mutex_);
      w.set->workers.remove_if([&w](const Worker& x) { return &x == &w; });
      --workerCount_;
      changed_.notify_all();
    }).detach();
    ++workerCount_;
  } catch (const std::system_error&) {
    set.workers.pop_back();  // no thread to be had now; the timer tries again
  }
}

bool Scheduler::covered(const EventSet& set, const Worker& self) const {
  for (const auto& w : set.workers)
    if (&w != &self && !w.parked && w.busySince.load(std::memory_order_relaxed) == 0) return true;
  return false;
}

bool Scheduler::computing(Worker& w, std::int64_t busySince, Clock::time_point now) {
  timespec cpu{};
  if (!w.clockKnown || ::clock_gettime(w.cpuClock, &cpu) != 0) return false;
  const std::int64_t cpuNs = std::int64_t{cpu.tv_sec} * 1000000000 + cpu.tv_nsec;
  const std::int64_t at = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  const std::int64_t ran = cpuNs - w.seenCpu, passed = at - w.seenAt;
  // No look since this request began: nothing to compare with yet.
  const bool first = w.seenAt < busySince;
  w.seenCpu = cpuNs;
  w.seenAt = at;
  return first || ran * 4 > passed;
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
    self.wake.wait_for(lock, std::chrono::seconds(10), [&] { return !self.parked || context_.stopping; });
    set = self.set;
    return !self.parked && !context_.stopping;
  };
  if (::pthread_getcpuclockid(::pthread_self(), &self.cpuClock) == 0) self.clockKnown = true;
  epoll_event events[kBatch];
  for (;;) {
    const int n = ::epoll_wait(set->epollFd, events, kBatch, self.helper ? 5 : -1);
    if (n < 0 && errno != EINTR) return;
    if (n <= 0) {
      if (context_.stopping || (n == 0 && !carryOn())) return;
      continue;
    }
    bool stop = false;
    for (int i = 0; i < n; ++i) {
      auto* s = static_cast<Session*>(events[i].data.ptr);
      stop = stop || s == nullptr;
      self.pending[i].store(s, std::memory_order_release);
    }
    for (int i = 0; i < n; ++i) {
      Session* s = self.pending[i].exchange(nullptr, std::memory_order_acq_rel);
      if (s == nullptr) continue;  // the stop signal, or taken back
      TAKEN_OVER(s);
      self.busySince.store(ticks(Clock::now()), std::memory_order_relaxed);
      Session::Phase expected = Session::Phase::armed;
      if (s->phase.compare_exchange_strong(expected, Session::Phase::held))
        serve(*s);
      else
        drop(*s);  // its wait ran out, or it made room for another
      self.busySince.store(0, std::memory_order_relaxed);
    }
    if ((stop && context_.stopping) || !carryOn()) return;
  }
}

void Scheduler::timerLoop() {
  ::pthread_setname_np(::pthread_self(), "web-timer");
  // A worker at one connection longer than kStuck hands back the others it
  // took. Its set gets another worker when it is blocked (waiting on the
  // database), or has been computing past kBusy: one that merely waits for
  // a core would gain nothing from more threads.
  constexpr auto kStuck = std::chrono::milliseconds(1);
  constexpr auto kBusy = std::chrono::milliseconds(50);
  auto nextScan = Clock::now() + tick_;
  std::unique_lock lock(mutex_);
  for (;;) {
    // Looks at the workers often only while some are at work.
    bool busy = false;
    for (const auto& set : sets_)
      for (const auto& w : set->workers) busy = busy || w.busySince.load(std::memory_order_relaxed) != 0;
    changed_.wait_for(lock, busy ? kStuck : tick_, [this] { return context_.stopping.load(); });
    if (context_.stopping) return;
    const auto now = Clock::now();
    for (auto& set : sets_) {
      bool free = false;
      Worker* parked = nullptr;
      for (auto& w : set->workers) {
        if (w.parked) {
          parked = &w;
          continue;
        }
        const std::int64_t since = w.busySince.load(std::memory_order_relaxed);
        const auto busyFor = now - Clock::time_point(Clock::duration(since));
        if (since == 0 || busyFor < kStuck) {
          free = true;
          continue;
        }
        // Connections it took but has not reached go back to the set.
        for (auto& slot : w.pending)
          // Ready again at once (level-triggered), for any worker of the set.
          if (Session* s = slot.exchange(nullptr, std::memory_order_acq_rel)) watch(*s, EPOLL_CTL_MOD);
        free = free || (busyFor < kBusy && computing(w, since, now));
      }
      if (free) continue;
      if (!parked && workerCount_ >= maxWorkers()) {
        // At the bound: a helper parked at another set comes here instead.
        for (auto& other : sets_) {
          if (other == set) continue;
          for (auto it = other->workers.begin(); it != other->workers.end() && !parked; ++it)
            if (it->parked) {
              parked = &*it;
              it->set = set.get();
              set->workers.splice(set->workers.end(), other->workers, it);
            }
          if (parked) break;
        }
      }
      if (parked) {
        parked->parked = false;
        parked->wake.notify_one();
      } else if (workerCount_ < maxWorkers()) {
        spawnWorker(*set, true);
      }
    }
    if (now < nextScan) continue;
    nextScan = now + tick_;
    // Connections whose wait ran out: shut down here, dropped by the worker
    // that takes the event this raises.
    std::vector<std::shared_ptr<Session>> late;
    for (auto& [key, s] : sessions_) {
      if (s->deadline.load() > ticks(now)) continue;
      Session::Phase expected = Session::Phase::armed;
      if (s->phase.compare_exchange_strong(expected, Session::Phase::closing)) late.push_back(s);
    }
    lock.unlock();
    for (auto& s : late) {
      switch (s->waitingFor.load()) {
        case Session::Next::request: frontDoorRefused(Refusal::requestTime, s->remote); break;
        case Session::Next::write: frontDoorRefused(Refusal::sendTime, s->remote); break;
        default: frontDoorRefused(Refusal::idleTime, s->remote); break;
      }
      ::shutdown(s->fd, SHUT_RDWR);
    }
    late.clear();
    lock.lock();
  }
}

void Scheduler::stop() {
  {
    std::lock_guard lock(mutex_);
    if (context_.stopping.exchange(true)) return;
    // Work in progress is abandoned; connections that wait are woken to end.
    for (auto& [key, s] : sessions_) ::shutdown(s->fd, SHUT_RD);
    for (auto& set : sets_)
      for (auto& w : set->workers) w.wake.notify_one();
  }
  changed_.notify_all();
  if (wakeFd_ >= 0) {
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
  }
  if (timer_.joinable()) timer_.join();
  {
    // Handlers are never cut: wait for those at work; their answers go out
    // as far as the sockets take them now.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return workerCount_ == 0; });
  }
  // Those left waiting close, their budget shares first.
  for (auto& [key, s] : sessions_) s->release();
  sessions_.clear();
  perClient_.clear();
}

}  // namespace web
