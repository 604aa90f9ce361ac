// What a client without a token may hold of the real kalvex beyond its own
// bytes: the body budget while declarations stall, the disk under form
// uploads, memory and disk while a refused client goes on sending,
// connections from one address or silent ones at the cap, a thread or a stop
// while it does not read its answers, and threads whatever the load; and
// the answer to a request beyond those in progress.
#include "platform/web/server.h"

#include <gtest/gtest.h>

#include <fstream>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/connection.h"
#include "tests/kalvex/host/senders_in_turn.h"
#include "tests/support/e2e_harness.h"
#include "tests/support/kalvex_fixture.h"
#include "tests/support/lock_waits.h"
#include "tests/support/process_status.h"
#include "tests/support/raw_http.h"
#include "tests/support/store_db.h"
#include "tests/support/wait_for.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

const std::string kSecret = "s3gr3d0-de-teste-com-24ch";

std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// Threads of a process; with a prefix, only those whose name starts with it
// (the server names its own "web-...", apart from the database engine's).
int threadsOf(pid_t pid, const std::string& prefix = {}) {
  int n = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = ::opendir(tasks.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string name;
      if (!prefix.empty()) std::getline(std::ifstream(tasks + "/" + e->d_name + "/comm"), name);
      n += name.rfind(prefix, 0) == 0;
    }
    ::closedir(d);
  }
  return n;
}

std::string bearer() {
  const long now = static_cast<long>(std::time(nullptr));
  return "Bearer " + makeToken("{\"exp\":" + std::to_string(now + 3600) + ",\"sub\":\"1\"}", kSecret);
}

// A kalvex of its own per test, with the given limits (and environment).
struct Kalvex {
  explicit Kalvex(Pairs limits, Pairs environment = {}) : dir("kalvex-front-door") {
    const auto db = makeStoreDatabase(dir.path());
    const auto setup = runCommand({"isql-fb", "-q", "-user", "SYSDBA", db.string()},
                                  "INSERT INTO PRODUTOS (NUM_PRODUTO, DESC_PRODUTO, QTADE_PRODUTO, EST_DIF, CUSTO, "
                                  "COMPONENTES) VALUES (9001, 'Produto A', 100000, 0, 3.25, 0);\nCOMMIT;\n");
    EXPECT_EQ(setup.exitCode, 0) << setup.err;
    ServiceOptions o;
    o.binary = KALVEX_BIN;
    o.settings = {{"segredo", kSecret}, {"banco", db.string()}};
    o.settings.insert(o.settings.end(), limits.begin(), limits.end());
    o.environment = std::move(environment);
    p = std::make_unique<ServiceProcess>(o);
  }
  TempDir dir;
  std::unique_ptr<ServiceProcess> p;
};

// A sale padded to about 1 KB.
std::string sale() {
  std::string s =
      R"([{"CLIENTE":12,"SUBTOTAL":10,"DESCONTO":0,"DATA":"2024-03-15","USUARIO":"MARIA",)"
      R"("itens":[{"NUMPRODUTO":"9001","PRECO":10,"QUATIDADE":1}],)"
      R"("pagamentos":[{"FORMA_PGTO":"D","VALOR":10,"PARCELAS":1}],"parcelasaprazo":[],"supertef":[]}])";
  s.append(1024 - s.size(), ' ');
  return s;
}

TEST(KalvexFrontDoor, StalledDeclarationsDoNotBlockPostings) {
  Kalvex k(Pairs{});
  std::vector<std::unique_ptr<RawConnection>> stalled;
  for (int i = 0; i < 2; ++i) {
    stalled.push_back(std::make_unique<RawConnection>(k.p->port()));
    stalled.back()->send("POST /venda HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                         "Content-Length: 268435456\r\n\r\n[");
  }
  // The server has read the declarations before the posting comes.
  for (auto& s : stalled) ASSERT_TRUE(waitFor([&] { return s->unreadByServer() == 0; }));
  HttpClient http(k.p->baseUrl());
  const auto r =
      http.post("/venda", sale(), {{"Content-Type", "application/json"}, {"Authorization", bearer()}});
  EXPECT_EQ(r.status, 200) << r.body;
}

// Form uploads need no token and go to disk: their bytes on disk at once
// are bounded (32 MiB here), refused with 503 beyond it. Each sender sends
// 12 MiB of a 16 MiB upload, the next one only once the server has read all
// of it: two are held (24 MiB), the third and fourth would pass 32 MiB.
TEST(KalvexFrontDoor, SpooledUploadsStayWithinTheDiskBudget) {
  Kalvex k(Pairs{{"discocorpos", "32"}});
  const std::string head =
      "POST /enviararq HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
      "Content-Length: 16777216\r\n\r\n--b\r\nContent-Disposition: form-data; name=\"a\"; filename=\"a.bin\"\r\n\r\n";
  const std::string part(12u << 20, 'f');
  std::vector<std::unique_ptr<RawConnection>> held;
  sendInTurn(k.p->port(), head, part, 4, 2, held);
}

// One address cannot fill the connection cap: its connections beyond its
// own cap are closed at the door while another client is served.
TEST(KalvexFrontDoor, OneAddressCannotLockOthersOut) {
  Kalvex k(Pairs{{"maxconexoescliente", "8"}});
  std::vector<std::unique_ptr<RawConnection>> mine;
  for (int i = 0; i < 8; ++i) {
    mine.push_back(std::make_unique<RawConnection>(k.p->port(), "127.0.0.1"));
    mine.back()->send("GET /teste HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_EQ(statusLine(mine.back()->receiveAnswer()), "HTTP/1.1 200 OK");
  }
  RawConnection ninth(k.p->port(), "127.0.0.1");
  EXPECT_TRUE(ninth.closedWithin(120s));
  RawConnection other(k.p->port(), "127.0.0.2");
  other.send("GET /teste HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(statusLine(other.receiveAnswer()), "HTTP/1.1 200 OK");
}

// Requests sent one behind the other, answers never read.
std::unique_ptr<RawConnection> nonReader(int port) {
  auto c = std::make_unique<RawConnection>(port, nullptr, 4096);
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "GET /teste HTTP/1.1\r\nHost: x\r\n\r\n";
  c->sendWithoutWaiting(many);
  return c;
}

TEST(KalvexFrontDoor, ClientThatStopsReadingIsDropped) {
  Kalvex k(Pairs{{"tempoenvio", "1"}});
  auto reader = nonReader(k.p->port());
  // It reads nothing until the server has let it go.
  EXPECT_TRUE(waitFor([&] { return reader->closedByServer(); }));
  EXPECT_TRUE(reader->closedWithin(120s));
  HttpClient http(k.p->baseUrl());
  EXPECT_EQ(http.get("/teste").status, 200);
  // A stop does not wait for such a client either: with a send limit no
  // test would outlast, it still ends on SIGTERM, once the server has
  // answers for each that it cannot get across.
  Kalvex other(Pairs{{"tempoenvio", "3600"}});
  std::vector<std::unique_ptr<RawConnection>> readers;
  for (int i = 0; i < 4; ++i) readers.push_back(nonReader(other.p->port()));
  for (auto& r : readers)
    ASSERT_TRUE(waitFor([&] {
      const auto end = r->serverEnd();
      return end && end->unsent > 0;
    }));
  EXPECT_EQ(other.p->stop(120s), 0) << other.p->describe();  // not ended by the SIGKILL after it
}

// Threads: one per core, one per request in progress and a few, whatever
// 256 connections do: idle, trickling, not reading, posting.
TEST(KalvexFrontDoor, ThreadsStayBoundedUnderMixedConnections) {
  Kalvex k(Pairs{});
  const int before = threadsOf(k.p->pid());
  const std::string auth = bearer();
  const std::string posting = "POST /venda HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nAuthorization: " +
                              auth + "\r\nContent-Length: 1024\r\n\r\n" + sale();
  std::vector<std::unique_ptr<RawConnection>> conns;
  for (int i = 0; i < 256; ++i) {
    switch (i % 4) {
      case 0:
        conns.push_back(nonReader(k.p->port()));
        break;
      case 1:
        conns.push_back(std::make_unique<RawConnection>(k.p->port()));
        conns.back()->send("GET /teste HTTP/1.1\r\nHost: x\r\nX-Pad: ");
        break;
      case 2:
        conns.push_back(std::make_unique<RawConnection>(k.p->port()));
        conns.back()->send("GET /teste HTTP/1.1\r\nHost: x\r\n\r\n");
        break;
      default:
        conns.push_back(std::make_unique<RawConnection>(k.p->port()));
        conns.back()->send(posting + posting + posting + posting);
        break;
    }
  }
  int most = 0, mostOfServer = 0;
  for (int round = 0; round < 30; ++round) {
    for (int i = 1; i < 256; i += 4) conns[i]->send("p");
    most = std::max(most, threadsOf(k.p->pid()) - before);
    mostOfServer = std::max(mostOfServer, threadsOf(k.p->pid(), "web-"));
    std::this_thread::sleep_for(20ms);
  }
  // The server: a worker per core, a helper per request in progress (32),
  // the listener and the timer.
  const int cores = static_cast<int>(web::usableCores());
  EXPECT_GE(mostOfServer, cores + 2);  // the names are there to be counted
  EXPECT_LE(mostOfServer, cores + 32 + 2);
  // In all: those helpers, and a few of the database engine's.
  EXPECT_LE(most, 32 + 16);
  int posted = 0;
  for (int i = 3; i < 256; i += 4)
    for (int n = 0; n < 4; ++n) {
      const std::string status = statusLine(conns[i]->receiveAnswer());
      posted += status == "HTTP/1.1 200 OK" || status == "HTTP/1.1 503 Service Unavailable";
    }
  EXPECT_EQ(posted, 256);
}

// Bytes of the files a process holds open in `folder`: its spooled bodies,
// which have no name there, so only its descriptors show them.
std::uint64_t bytesHeldIn(pid_t pid, const std::filesystem::path& folder) {
  std::uint64_t total = 0;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const auto target = std::filesystem::read_symlink(fd.path(), ec);
    struct stat st {};
    if (!ec && target.string().rfind(folder.string() + "/", 0) == 0 && ::stat(fd.path().c_str(), &st) == 0)
      total += static_cast<std::uint64_t>(st.st_size);
  }
  return total;
}

// A refused body is freed, from memory or from its temporary file, before
// its answer goes out, not when its connection ends: clients that keep
// sending after their 503 (the connection lingers meanwhile) while others
// post never make the service hold more than its budgets, and what a refused
// body held is free again by the time its 503 arrives.
TEST(KalvexFrontDoor, RefusedBodiesHoldNothingWhileTheirConnectionsLinger) {
  TempDir spool("kalvex-spool");
  Kalvex k(Pairs{{"memoriacorpos", "64"}, {"discocorpos", "32"}}, Pairs{{"TMPDIR", spool.path().string()}});
  const pid_t pid = k.p->pid();
  constexpr long kMiB = 1024;  // in the KiB of /proc
  const std::string past(40u << 20, ' ');  // past either budget
  HttpClient other(k.p->baseUrl());
  std::vector<std::unique_ptr<RawConnection>> refused;
  // `rightAfter` runs as soon as the 503 is in, while the connection lingers.
  auto refuseOne = [&](const std::string& head, const std::function<void()>& rightAfter) {
    refused.push_back(std::make_unique<RawConnection>(k.p->port()));
    RawConnection& c = *refused.back();
    c.send(head);
    c.send(past);
    EXPECT_EQ(statusLine(c.receiveAnswer(60s)), "HTTP/1.1 503 Service Unavailable");
    rightAfter();
    c.sendWithoutWaiting(std::string(1u << 20, ' '));  // and it goes on sending
    EXPECT_EQ(other.post("/produtos", "{}", {{"Content-Type", "application/json"}}).status, 401);
  };
  const std::string json = "POST /produtos HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                           "Content-Length: 104857600\r\n\r\n";

  // In memory (64 MiB): each refused at about 32 MiB of its 100.
  resetPeak(pid);
  const long before = statusKiB(pid, "VmRSS");
  for (int i = 0; i < 8; ++i) refuseOne(json, [] {});
  const long peak = statusKiB(pid, "VmHWM") - before;
  std::printf("[ measured ] peak +%ld MiB of memory over 8 refused bodies\n", peak / kMiB);
  EXPECT_LT(peak, (64 + 24) * kMiB);  // the budget, and the service's own small change

  // The 32 MiB a refused body held are the budget's again at once: a body of
  // 32 MiB, whose last step takes 48 MiB of the 64 (its 16 and the next 32),
  // is read whole (and refused for want of a token) while the refused
  // connection still lingers.
  for (int i = 0; i < 2; ++i)
    refuseOne(json, [&] { EXPECT_EQ(statusOfTokenlessBody(k.p->port(), 32u << 20), "HTTP/1.1 401 Unauthorized"); });

  // On disk (32 MiB): the temporary file of a refused upload is gone by the
  // time its answer arrives, not one byte of it left.
  for (int i = 0; i < 8; ++i)
    refuseOne("POST /enviararq HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
              "Content-Length: 104857600\r\n\r\n--b\r\nContent-Disposition: form-data; name=\"a\"; "
              "filename=\"a.bin\"\r\n\r\n",
              [&] { EXPECT_EQ(bytesHeldIn(pid, spool.path()), 0u); });
}

// Sockets that never send a byte, from two addresses up to the connection
// cap, make room for a client from a third address, the longest silent
// first, however often they are opened again.
TEST(KalvexFrontDoor, SilentSocketsAtTheCapLockNoOneOut) {
  Kalvex k(Pairs{{"maxconexoes", "16"}, {"maxconexoescliente", "8"}});
  std::vector<std::unique_ptr<RawConnection>> silent;
  for (const char* from : {"127.0.0.2", "127.0.0.3"})
    for (int i = 0; i < 8; ++i) silent.push_back(std::make_unique<RawConnection>(k.p->port(), from));
  // One more from an address at its own cap is closed at the door: every
  // connection before it has been admitted (they are taken in order).
  RawConnection beyond(k.p->port(), "127.0.0.3");
  ASSERT_TRUE(beyond.closedWithin(120s));

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    RawConnection third(k.p->port(), "127.0.0.4");
    third.send("GET /teste HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(statusLine(third.receiveAnswer()), "HTTP/1.1 200 OK");
    // The flood opens another at once.
    silent.push_back(std::make_unique<RawConnection>(k.p->port(), "127.0.0.2"));
  }
  // The first was the longest silent.
  EXPECT_TRUE(silent.front()->closedWithin(120s));
}

// With 32 requests in progress (updates waiting for rows the test holds),
// the 33rd is a moment's refusal, 503 with Retry-After and the server's own
// text; the 32 go on once the rows are free.
TEST(KalvexFrontDoor, TheRequestBeyondThirtyTwoInProgressIsAskedToComeBack) {
  KalvexStore store(kSecret, "kalvex-busy");
  const int port = store.service().port();
  constexpr int kFirst = 800;  // a product of its own for each update
  for (int i = 0; i < web::kMaxRequestsInProgress; ++i)
    store.db().execute("INSERT INTO PRODUTOS (NUM_PRODUTO, DESC_PRODUTO, QTADE_PRODUTO, EST_DIF, CUSTO, COMPONENTES) "
                       "VALUES (" + std::to_string(kFirst + i) + ", 'Produto', 1, 0, 1, 0)");
  db::Transaction holding(store.db());
  store.db().execute("UPDATE PRODUTOS SET VALORUNIT_PRODUTO = 1 WHERE NUM_PRODUTO >= " + std::to_string(kFirst));
  const OpenTransaction held = openTransactionOf(store.db());
  const std::string body = R"({"valorunitProduto":13.75})", token = store.token();
  std::vector<std::unique_ptr<RawConnection>> waiting;
  for (int i = 0; i < web::kMaxRequestsInProgress; ++i) {
    waiting.push_back(std::make_unique<RawConnection>(port));
    waiting.back()->send("PUT /produtos/" + std::to_string(kFirst + i) + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                         token + "\r\nContent-Type: application/json\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body);
  }
  // All 32 are in once the database sees each update waiting for its row
  // (asked before, "/teste" would take a place of its own and a PUT would be
  // the one refused).
  // Should they never all be in, what the others were answered says why.
  auto answeredEarly = [&] {
    std::string early;
    for (std::size_t i = 0; i < waiting.size(); ++i)
      if (waiting[i]->answerWaiting()) early += "\nPUT " + std::to_string(i) + ": " + waiting[i]->receive("\r\n\r\n", 0ms);
    return early;
  };
  ASSERT_TRUE(waitFor([&] { return waitingFor(held) == web::kMaxRequestsInProgress; }))
      << waitingFor(held) << " updates waiting" << answeredEarly();
  HttpClient http(store.service().baseUrl());
  const HttpResponse r = http.get("/teste");
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.header("Retry-After").value_or(""), "1");
  EXPECT_EQ(r.body, "Maximum number of concurrent connections exceeded.  Please try again later");
  EXPECT_FALSE(r.hasHeader("Access-Control-Allow-Origin"));
  store.db().rollback();  // the held rows go free
  for (auto& c : waiting) EXPECT_EQ(statusLine(c->receiveAnswer(60s)), "HTTP/1.1 204 No Content");
  EXPECT_EQ(http.get("/teste").status, 200);
  const auto lines = store.service().stderrText();
  EXPECT_NE(lines.find("WARN event=refused status=503 kind=requests-in-progress"), std::string::npos) << lines;
}

}  // namespace
