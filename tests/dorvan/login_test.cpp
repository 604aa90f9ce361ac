// Login and token routes end to end: the real dorvan (and kalvex, for the
// tokens it must accept) on a fresh store database, both embedded on one file
// with the engine in SuperClassic mode, checked with PyJWT and python3-bcrypt.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/e2e_harness.h"
#include "tests/support/raw_http.h"
#include "tests/support/store_db.h"
#include "tests/support/threads.h"
#include "tests/support/wait_for.h"

namespace fs = std::filesystem;
using testsupport::HttpClient;
using testsupport::HttpResponse;
using testsupport::Pairs;
using testsupport::ServiceOptions;
using testsupport::ServiceProcess;

namespace {

// Starts the real dorvan on a new store database for each test, sends it logins and refreshes over
// HTTP, and has Python check the tokens that come back. The fixture's startDorvan() makes the
// database first, then the process, then the HTTP client that needs its port; kalvex joins on the
// same file only when a test asks for it. Both services get this signing secret, which is why a
// token from one opens the other. Tests change employees through sql() while the services run, so
// they also show what is read afresh from the database.
constexpr const char* kSecret = "QueloSegredoDeTesteAbcde";  // 24 letters, as shipped
// Given to dorvan as TZ and to the Python check, since the refresh token's month is counted in
// local time; with two different zones the expected "exp" could be a day off near the end of a
// month.
constexpr const char* kTimeZone = "America/Sao_Paulo";
constexpr const char* kJson = "application/json";
const std::string kNaoInformada = "Senha n\xC3\xA3o informada";

// The engine folder that lets several processes open one file embedded. Built
// once per build tree; parallel test processes race to rename theirs into place.
fs::path firebirdRoot() {
    // A static local runs this once per process; later calls get the same path.
    static const fs::path root = [] {
        const fs::path target = fs::path(DORVAN_TEST_WORK) / "firebird-root";
        // The folder gets this name only by the rename below, after the script has finished, so a
        // firebird.conf found here means a complete folder.
        if (fs::exists(target / "firebird.conf")) return target;
        // The process id keeps parallel builders out of each other's half-written folders.
        const fs::path mine = fs::path(DORVAN_TEST_WORK) / ("firebird-root." + std::to_string(getpid()));
        const auto r = testsupport::runCommand(
            {"bash", (testsupport::sourceDir() / "scripts/firebird-root").string(), mine.string()});
        if (r.exitCode != 0) throw std::runtime_error("firebird-root failed: " + r.err);
        std::error_code ec;
        // Renaming onto a folder that already has files fails, which is how a process learns that
        // another one got there first; it then drops its own copy and uses the winner's.
        fs::rename(mine, target, ec);
        if (ec) fs::remove_all(mine);
        return target;
    }();
    return root;
}

// Raw header and payload texts of a token, its claims verified by PyJWT
// (signature, "exp" and "iat" required and checked), and one calendar month
// after its "iat" in kTimeZone, computed by Python's own calendar.
struct Checked {
    // The texts are kept beside the parsed claims because key order and spacing show only in the
    // raw JSON.
    std::string header, payload;
    boost::json::object claims;
    std::int64_t monthLater = 0;
};

// Token, secret and zone travel as one JSON object on standard input, and the answer comes back
// the same way. It throws when PyJWT refuses the token, so a test that gets a result knows the
// signature and times held.
Checked checkWithPyJwt(const std::string& token, const std::string& secret = kSecret) {
    // The script accepts HS256 alone, whatever the token's header claims. Base64url comes without
    // padding, so it is put back: a part of 10 characters gets -10 % 4 = 2 "=". The month is
    // clamped to its last day, so the 31st of January becomes the 28th or 29th of February, and
    // December rolls into January of the next year.
    static const char* script = R"(import sys, json, jwt, base64, calendar, datetime, zoneinfo
d = json.load(sys.stdin)
tok = d["token"]
claims = jwt.decode(tok, d["secret"], algorithms=["HS256"], options={"require": ["exp", "iat", "sub"]})
raw = lambda part: base64.urlsafe_b64decode(part + "=" * (-len(part) % 4)).decode()
h, p, s = tok.split(".")
t = datetime.datetime.fromtimestamp(claims["iat"], zoneinfo.ZoneInfo(d["tz"]))
y, m = (t.year + 1, 1) if t.month == 12 else (t.year, t.month + 1)
later = t.replace(year=y, month=m, day=min(t.day, calendar.monthrange(y, m)[1]))
json.dump({"header": raw(h), "payload": raw(p), "claims": claims, "monthLater": int(later.timestamp())}, sys.stdout)
)";
    boost::json::object in{{"token", token}, {"secret", secret}, {"tz", kTimeZone}};
    const auto r = testsupport::runCommand({"/usr/bin/python3", "-c", script}, boost::json::serialize(in));
    if (r.exitCode != 0) throw std::runtime_error("PyJWT refused the token: " + r.err);
    const auto v = testsupport::parseJson(r.out).as_object();
    return {std::string(v.at("header").as_string()), std::string(v.at("payload").as_string()),
            v.at("claims").as_object(), v.at("monthLater").to_number<std::int64_t>()};
}

// Uses cost 10 and sends the password on standard input, so accents and leading blanks reach
// bcrypt byte for byte.
std::string pythonHash(const std::string& password, const std::string& prefix = "2b") {
    const auto r = testsupport::runCommand(
        {"/usr/bin/python3", "-c",
         "import sys, bcrypt\nsys.stdout.write(bcrypt.hashpw(sys.stdin.buffer.read(), "
         "bcrypt.gensalt(rounds=10, prefix=sys.argv[1].encode())).decode())\n",
         prefix},
        password);
    if (r.exitCode != 0) throw std::runtime_error("python3-bcrypt failed: " + r.err);
    return r.out;
}

// Doubles each quote, so O'Neil becomes 'O''Neil' and stays one SQL literal.
std::string sqlText(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// Returns the message only when the body is an object with "error" as its single key. Any other
// JSON comes back whole in angle brackets, so the caller's comparison fails and shows what was
// sent.
std::string errorOf(const HttpResponse& r) {
    const auto v = r.json();
    if (!v.is_object() || v.as_object().size() != 1 || !v.as_object().contains("error")) return "<" + r.body + ">";
    return std::string(v.at("error").as_string());
}

class Login : public ::testing::Test {
protected:
    void SetUp() override { startDorvan(kSecret); }

    void startDorvan(const std::string& secret) {
        // Without a test server the services open the file embedded, and this folder is what lets
        // two of them share it. With one, fbRoot_ stays empty, and the code below takes that as
        // the sign to leave FIREBIRD alone.
        if (!testsupport::testServer()) {
            fbRoot_ = firebirdRoot();
            // isql in this process must run the engine the same way as the services.
            setenv("FIREBIRD", fbRoot_.c_str(), 1);
        }
        // Stays after setenv, so that a child process started from here inherits the same engine
        // folder.
        db_ = testsupport::makeStoreDatabase(dir_.path());
        ServiceOptions o;
        o.binary = DORVAN_BIN;
        o.portKey = "autenticacao";
        o.settings = {{"segredo", secret}, {"banco", testsupport::databaseName(db_)}, {"usuario", "SYSDBA"},
                      {"senha", testsupport::databasePassword()}};
        o.environment = {{"TZ", kTimeZone}};
        // Appended, not assigned, because the environment already holds TZ.
        if (!fbRoot_.empty()) o.environment.emplace_back("FIREBIRD", fbRoot_.string());
        dorvan_ = std::make_unique<ServiceProcess>(o);
        http_ = std::make_unique<HttpClient>(dorvan_->baseUrl());
    }

    // Started on first use, so tests about dorvan alone don't pay for a second process. It always
    // gets kSecret, whatever secret startDorvan() was given, and needs db_ to be set already.
    ServiceProcess& kalvex() {
        if (!kalvex_) {
            ServiceOptions o;
            o.binary = KALVEX_BIN;
            o.settings = {{"segredo", kSecret}, {"banco", testsupport::databaseName(db_)}, {"usuario", "SYSDBA"},
                          {"senha", testsupport::databasePassword()}};
            if (!fbRoot_.empty()) o.environment = {{"FIREBIRD", fbRoot_.string()}};
            kalvex_ = std::make_unique<ServiceProcess>(o);
        }
        return *kalvex_;
    }

    // The services read through connections of their own and see only committed rows, so the
    // change is committed before the next request.
    void sql(const std::string& text) { testsupport::isql(db_, text + "\nCOMMIT;\n"); }

    // `nivel` goes into the statement unquoted, so "NULL" stores a null and "3" a number.
    // `senhaStored` is written as given: pass a hash for an employee who should be able to log in.
    void addSalesperson(int codigo, const std::string& nome, const std::string& senhaStored,
                        const char* nivel = "2", int vendedor = 1) {
        sql("INSERT INTO FUNCIONARIOS (COD_FUNC, NOME_FUNC, VENDEDOR, NIVEL_ACESSO, SENHA) VALUES (" +
            std::to_string(codigo) + ", " + sqlText(nome) + ", " + std::to_string(vendedor) + ", " + nivel +
            ", " + sqlText(senhaStored) + ");");
    }

    HttpResponse login(const std::string& usuario, const std::string& senha) {
        return http_->postJson("/login", boost::json::object{{"username", usuario}, {"password", senha}});
    }

    // A successful login's answer.
    boost::json::object tokens(const std::string& usuario, const std::string& senha) {
        const auto r = login(usuario, senha);
        // EXPECT, because ASSERT returns without a value and can't be used in a function that
        // returns one.
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json().as_object();
    }

    // Takes the whole header value, scheme included, so tests can send a scheme other than Bearer.
    HttpResponse refresh(const std::string& authorization) {
        return http_->get("/refresh", {{"Authorization", authorization}});
    }

    // Members are destroyed in reverse order, so the client and both processes go before the
    // directory that holds their database. Keep dir_ first.
    testsupport::TempDir dir_{"dorvan"};
    fs::path fbRoot_;
    fs::path db_;
    std::unique_ptr<ServiceProcess> dorvan_;
    std::unique_ptr<ServiceProcess> kalvex_;
    std::unique_ptr<HttpClient> http_;
};

TEST_F(Login, AnswersAccessAndRefreshTokensInTheCompactForm) {
    // The token is made while the request is under way, however long it takes.
    const auto sent = static_cast<std::int64_t>(std::time(nullptr));
    const auto r = login("Maria Silva", "maria123");
    const auto answered = static_cast<std::int64_t>(std::time(nullptr));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("Content-Type").value_or(""), "application/json; charset=UTF-8");
    EXPECT_EQ(r.header("Access-Control-Allow-Origin").value_or(""), "*");
    EXPECT_FALSE(r.hasHeader("ETag"));  // dorvan has no entity tags

    // Keys in this order, every value a string.
    const std::regex shape(
        R"re(\{"acess":"([A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+)",)re"
        R"re("refresh":"([A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+)","Codigo":"1","NivelAcesso":"9"\})re");
    std::smatch m;
    // ASSERT, since the groups read next exist only after a match. They point into r.body, which
    // outlives them here.
    ASSERT_TRUE(std::regex_match(r.body, m, shape)) << r.body;
    const std::string acess = m[1], refreshToken = m[2];

    const Checked a = checkWithPyJwt(acess);
    EXPECT_EQ(a.header, R"({"typ":"JWT","alg":"HS256"})");
    const auto iat = a.claims.at("iat").as_int64();
    const auto exp = a.claims.at("exp").as_int64();
    // Compared as text to pin the order iat, exp, sub, the lack of blanks, and "sub" being a
    // string although the code is a number.
    EXPECT_EQ(a.payload, R"({"iat":)" + std::to_string(iat) + R"(,"exp":)" + std::to_string(exp) +
                             R"(,"sub":"1"})");
    EXPECT_EQ(exp - iat, 3600);
    // All three times are whole seconds, so equality at either end is allowed.
    EXPECT_GE(iat, sent);
    EXPECT_LE(iat, answered);

    // The refresh token differs only in "exp": one calendar month later, local time.
    const Checked f = checkWithPyJwt(refreshToken);
    EXPECT_EQ(f.header, a.header);
    EXPECT_EQ(f.claims.at("iat").as_int64(), iat);
    EXPECT_EQ(f.claims.at("exp").as_int64(), f.monthLater);
    EXPECT_EQ(f.claims.at("sub").as_string(), "1");
    // Together with the three claims read above, this rules out any further claim in the refresh
    // token.
    EXPECT_EQ(f.claims.size(), 3u);

    // Neither the password nor a token reaches the service's output.
    const std::string out = dorvan_->stdoutText() + dorvan_->stderrText();
    EXPECT_EQ(out.find("maria123"), std::string::npos);
    // The header's 27 bytes make 36 characters; with the dot and three more, the 40 cover only
    // what both tokens have in common. One search thus finds either token, even one cut short in a
    // log line.
    EXPECT_EQ(out.find(acess.substr(0, 40)), std::string::npos);
    EXPECT_EQ(out.find(kSecret), std::string::npos);
}

TEST_F(Login, ChecksHashesMadeByPythonBcrypt) {
    // The cases vary the prefix, non-ASCII names and passwords, a leading blank, and the access
    // level: a null level is answered as "", a 0 as "0". One name is split into two literals
    // because the "a" after \xA7 is a hex digit and would be read as part of the escape.
    struct Case {
        int codigo;
        std::string nome, senha, prefix;
        const char* nivel;
        std::string nivelAnswered;
    } cases[] = {
        {101, "Lucas Prado", "senha forte 1", "2b", "3", "3"},
        {102, "Beatriz Gon\xC3\xA7" "alves", "a\xC3\xA7\xC3\xA3o \xC3\x9Anica", "2a", "NULL", ""},
        {103, "Rafael Nunes", " comeca com espaco", "2b", "0", "0"},
    };
    // All rows are inserted first, so each login has to pick its employee from among several.
    for (const auto& c : cases) addSalesperson(c.codigo, c.nome, pythonHash(c.senha, c.prefix), c.nivel);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nome);
        const auto t = tokens(c.nome, c.senha);
        EXPECT_EQ(t.at("Codigo").as_string(), std::to_string(c.codigo));
        EXPECT_EQ(t.at("NivelAcesso").as_string(), c.nivelAnswered);
        EXPECT_EQ(checkWithPyJwt(std::string(t.at("acess").as_string())).claims.at("sub").as_string(),
                  std::to_string(c.codigo));
    }
    // The password counts as given: without its leading blank it is another one.
    EXPECT_EQ(login("Rafael Nunes", "comeca com espaco").status, 401);
}

TEST_F(Login, RefusesWithTheDocumentedStatusAndMessage) {
    addSalesperson(110, "Texto Puro", "segredo1");  // a password stored unhashed never matches
    const std::string longName(46, 'a');
    // A body without a usable name or password gets 400; a name and password that don't fit an
    // employee get 401. Unknown names and wrong passwords share one message, so the answer doesn't
    // tell which names exist. The table runs against one dorvan, so failures add up: a name that
    // fails ten times within the minute would answer 429 instead.
    struct Case {
        const char* why;
        std::string body;
        const char* contentType;
        long status;
        std::string error;
    } cases[] = {
        {"wrong password", R"({"username":"Maria Silva","password":"maria124"})", kJson, 401, kNaoInformada},
        {"unknown name", R"({"username":"Maria","password":"maria123"})", kJson, 401, kNaoInformada},
        {"not a salesperson", R"({"username":"Ana Costa","password":"ana123"})", kJson, 401, kNaoInformada},
        {"no stored hash", R"({"username":"Carla Dias","password":""})", kJson, 401, kNaoInformada},
        {"unhashed stored text", R"({"username":"Texto Puro","password":"segredo1"})", kJson, 401, kNaoInformada},
        {"empty name", R"({"username":"","password":"maria123"})", kJson, 401, kNaoInformada},
        {"name longer than the column", R"({"username":")" + longName + R"(","password":"x"})", kJson, 401,
         kNaoInformada},
        {"name outside the column's characters", "{\"username\":\"\xE6\x97\xA5\xE6\x9C\xAC\",\"password\":\"x\"}",
         kJson, 401, kNaoInformada},
        {"no username", R"({"password":"maria123"})", kJson, 400, "Usuario n\xC3\xA3o informado"},
        {"null username", R"({"username":null,"password":"maria123"})", kJson, 400, "Usuario n\xC3\xA3o informado"},
        {"array body", R"(["Maria Silva","maria123"])", kJson, 400, "Usuario n\xC3\xA3o informado"},
        {"body not declared as JSON", R"({"username":"Maria Silva","password":"maria123"})", "text/plain", 400,
         "Usuario n\xC3\xA3o informado"},
        {"no password", R"({"username":"Maria Silva"})", kJson, 400, kNaoInformada},
        {"password as an object", R"({"username":"Maria Silva","password":{}})", kJson, 400, kNaoInformada},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto r = http_->post("/login", c.body, {{"Content-Type", c.contentType}});
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_EQ(errorOf(r), c.error);
    }

    // Kept out of the table because this answer is plain text, which errorOf() does not read.
    const auto bad = http_->post("/login", R"({"username":)", {{"Content-Type", kJson}});
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body, "Invalid JSON");
}

// One login from another address of this machine (all of 127/8 reaches the
// loopback), as from another device of the store; the whole answer as sent.
std::string loginFrom(const char* source, int port, const std::string& body) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one and only the source address is fixed.
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    // When bind or connect fails the answer stays empty, and the caller's check of the status line
    // fails with it.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        // "Connection: close" makes the server end the connection after its answer, which is what
        // ends the reading loop. Content-Length counts bytes, as body.size() does.
        const std::string request = "POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                                    "Connection: close\r\nContent-Length: " + std::to_string(body.size()) +
                                    "\r\n\r\n" + body;
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[4096];
        // The 20 seconds apply to each wait for more bytes, not to the whole answer. A closed
        // connection or an error gives n <= 0 and returns what has arrived so far.
        for (pollfd p{fd, POLLIN, 0}; ::poll(&p, 1, 20000) > 0;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            answer.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return answer;
}

TEST_F(Login, GuessingIsSlowedPerDeviceAndNameWithoutLockingTheAccount) {
    // Ten wrong guesses are still answered 401; the eleventh attempt is the first to be held back.
    // ASSERT stops at the first surprise, because the rest of the test depends on this exact
    // count.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(login("Maria Silva", "errada" + std::to_string(i)).status, 401) << i;

    // This device waits for this name until the minute is over, right password or not.
    const auto waiting = login("Maria Silva", "maria123");
    EXPECT_EQ(waiting.status, 429);
    EXPECT_EQ(waiting.body, "Muitas tentativas de login. Tente novamente em um minuto.");
    EXPECT_EQ(waiting.header("Content-Type").value_or(""), "text/plain; charset=UTF-8");
    // A missing header reads as "0" and fails the lower bound below.
    const int retry = std::stoi(waiting.header("Retry-After").value_or("0"));
    EXPECT_GE(retry, 1);
    EXPECT_LE(retry, 60);

    // Other names on this device go on, unknown ones included.
    EXPECT_EQ(login("Ninguem Daqui", "x").status, 401);
    // The account is not locked: another device logs in at once.
    const std::string other =
        loginFrom("127.0.0.2", dorvan_->port(), R"({"username":"Maria Silva","password":"maria123"})");
    EXPECT_EQ(other.substr(0, other.find("\r\n")), "HTTP/1.1 200 OK") << other;
    EXPECT_NE(other.find("\"acess\":"), std::string::npos);
}

// The database compares names without their trailing blanks, so the
// throttle does too: blanks added to a name give no fresh guesses.
TEST_F(Login, TrailingBlanksCountAsTheSameName) {
    // This success must not use up an attempt: if it did, the tenth wrong guess below would be the
    // eleventh attempt and get 429 instead of 401.
    EXPECT_EQ(login("Maria Silva   ", "maria123").status, 200);
    // Each guess carries a different number of blanks, so a count kept per exact spelling would
    // never go past one.
    for (int i = 1; i <= 10; ++i)
        ASSERT_EQ(login("Maria Silva" + std::string(static_cast<std::size_t>(i), ' '), "errada").status, 401) << i;
    // 11 and 34 blanks were not tried before, so their refusal can't come from a count for that
    // spelling. With 34 the name has 11 + 34 = 45 characters, one short of the 46 that another
    // test uses as too long.
    for (const std::size_t blanks : {0, 1, 11, 34}) {
        const auto r = login("Maria Silva" + std::string(blanks, ' '), "maria123");
        EXPECT_EQ(r.status, 429) << blanks;
        EXPECT_EQ(r.body, "Muitas tentativas de login. Tente novamente em um minuto.");
    }
}

// One address trying fresh names as fast as it can (each a password check)
// does not keep a salesperson on another device from logging in.
TEST_F(Login, OneAddressFloodingNamesLeavesOthersLoggingIn) {
    std::atomic<bool> done{false};
    std::atomic<int> answered{0}, slowedDown{0};
    // The order of these locals matters: stopFlood is declared last and destroyed first, so it
    // sets `done` before the threads are joined, and the flag and counters outlive the threads
    // that use them.
    testsupport::TestThreads flood;
    // However the test ends (a failed check included), the flood stops before
    // its threads are joined: they would go on forever.
    struct StopFlood {
        std::atomic<bool>& done;
        ~StopFlood() { done = true; }
    } stopFlood{done};
    for (int t = 0; t < 64; ++t)
        flood.spawn([&, t] {
            // Each thread keeps its connection across requests and opens a new one only after the
            // server closed it, so the load comes from logins and not from connecting.
            std::unique_ptr<testsupport::RawConnection> c;
            for (int n = 0; !done; ++n) {
                if (!c) c = std::make_unique<testsupport::RawConnection>(dorvan_->port(), "127.0.0.2");
                // Thread and round make each name unique, such as "flood 3 17". No name gets near
                // ten failures, so a 429 here must come from a limit that is not per name.
                const std::string body = R"({"username":"flood )" + std::to_string(t) + " " + std::to_string(n) +
                                         R"(","password":"x"})";
                c->send("POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body);
                const std::string answer = c->receiveAnswer(std::chrono::seconds(60));
                if (answer.empty()) c.reset();  // closed: another connection
                // rfind from position 0 tests whether the answer starts with this text; the true
                // or false adds 1 or 0.
                slowedDown += answer.rfind("HTTP/1.1 429", 0) == 0;
                ++answered;
            }
        });
    // Under way: every flooding connection has had a few answers.
    ASSERT_TRUE(testsupport::waitFor([&] { return answered >= 64 * 4; })) << answered << " answers";
    const std::string body = R"({"username":"Maria Silva","password":"maria123"})";
    // These logins run while the flood is still going, from a third address; each must get through
    // at its first try.
    for (int i = 0; i < 3; ++i) {
        const std::string answer = loginFrom("127.0.0.3", dorvan_->port(), body);
        EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 200 OK") << i << "\n" << answer;
    }
    // Set and joined here, not left to the destructors, so the counter is final before it is read.
    done = true;
    flood.join();
    // Without a single refusal the flood never met the limit, and the successful logins above
    // would prove nothing about it.
    EXPECT_GT(slowedDown, 0);
    // The flood's refusals say which limit, a few lines a second.
    const std::string err = dorvan_->stderrText();
    EXPECT_NE(err.find(" kind=login"), std::string::npos) << err;
}

TEST_F(Login, RefreshTradesEitherTokenForANewAccessToken) {
    const auto t = tokens("Maria Silva", "maria123");
    // The access token in the header, the refresh token in the query.
    const auto byHeader = refresh("Bearer " + std::string(t.at("acess").as_string()));
    // The blank after the scheme has to be encoded to travel in a query. The lower-case "bearer"
    // also shows that the scheme's case does not matter.
    const auto byQuery = http_->get("/refresh?authorization=" +
                                    testsupport::urlEncode("bearer " + std::string(t.at("refresh").as_string())));
    for (const auto* r : {&byHeader, &byQuery}) {
        ASSERT_EQ(r->status, 200) << r->body;
        const auto answer = r->json().as_object();
        // Only an access token comes back: a refresh hands out no new refresh token, so it does
        // not extend the month.
        ASSERT_EQ(answer.size(), 1u) << r->body;
        const Checked c = checkWithPyJwt(std::string(answer.at("acess").as_string()));
        EXPECT_EQ(c.claims.at("sub").as_string(), "1");
        EXPECT_EQ(c.claims.at("exp").as_int64() - c.claims.at("iat").as_int64(), 3600);
    }
}

TEST_F(Login, RefreshRefusesTokensItCannotTrust) {
    const std::string acess(tokens("Maria Silva", "maria123").at("acess").as_string());
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    // Builds a payload issued two hours ago, so even the expired case has "exp" after "iat". A
    // null `sub` leaves the claim out altogether.
    const auto claims = [&](std::int64_t exp, const char* sub) {
        return R"({"iat":)" + std::to_string(now - 7200) + R"(,"exp":)" + std::to_string(exp) +
               (sub ? std::string(R"(,"sub":")") + sub + "\"}" : std::string("}"));
    };
    // Another employee's code in the payload, Maria's signature kept.
    std::string forged = acess;
    {
        // A token has two dots, so the first and last mark off the payload. Header and signature
        // are kept with their dots, and only the middle is exchanged.
        const auto dot1 = forged.find('.'), dot2 = forged.rfind('.');
        const std::string payload = claims(now + 3600, "2");
        const auto r = testsupport::runCommand(
            {"/usr/bin/python3", "-c",
             "import sys, base64\nsys.stdout.write(base64.urlsafe_b64encode(sys.stdin.buffer.read())"
             ".decode().rstrip('='))"},
            payload);
        forged = forged.substr(0, dot1 + 1) + r.out + forged.substr(dot2);
    }
    // Each token has one thing wrong and is otherwise acceptable, so a refusal points to that one
    // check. Past the scheme they all get the same "Unauthorized", whether the signature, the time
    // or the employee failed.
    struct Case {
        const char* why;
        std::string authorization;
        std::string body;
    } cases[] = {
        {"no token", "", "Token not found"},
        {"another scheme", "Basic " + acess, "Invalid authorization type"},
        {"forged payload", "Bearer " + forged, "Unauthorized"},
        {"another secret", "Bearer " + testsupport::makeToken(claims(now + 3600, "1"), "OutroSegredo"),
         "Unauthorized"},
        {"expired", "Bearer " + testsupport::makeToken(claims(now - 10, "1"), kSecret), "Unauthorized"},
        {"no subject", "Bearer " + testsupport::makeToken(claims(now + 3600, nullptr), kSecret), "Unauthorized"},
        {"subject not a code", "Bearer " + testsupport::makeToken(claims(now + 3600, "Maria"), kSecret),
         "Unauthorized"},
        {"no such employee", "Bearer " + testsupport::makeToken(claims(now + 3600, "999"), kSecret),
         "Unauthorized"},
        {"not a salesperson", "Bearer " + testsupport::makeToken(claims(now + 3600, "3"), kSecret), "Unauthorized"},
        {"unsigned", "Bearer " + testsupport::makeToken(claims(now + 3600, "1"), "", "none"), "Unauthorized"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // An empty value stands for a request with no Authorization header, not for one with an
        // empty header.
        const auto r = c.authorization.empty() ? http_->get("/refresh") : refresh(c.authorization);
        EXPECT_EQ(r.status, 401);
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.header("Content-Type").value_or(""), "text/plain; charset=UTF-8");
    }
    // A token PyJWT made with the same secret, for a salesperson, is as good as ours.
    EXPECT_EQ(refresh("Bearer " + testsupport::makeToken(claims(now + 3600, "2"), kSecret)).status, 200);
}

TEST_F(Login, RefreshEndsWhenTheEmployeeStopsBeingASalesperson) {
    addSalesperson(120, "Tiago Reis", pythonHash("tiago123"));
    const auto t = tokens("Tiago Reis", "tiago123");
    const std::string bearer = "Bearer " + std::string(t.at("refresh").as_string());
    // Shows that the token worked before the change, so the later 401 can only come from the
    // employee's row.
    ASSERT_EQ(refresh(bearer).status, 200);

    // The token itself stays valid and unexpired; refresh must look the employee up each time to
    // notice this.
    sql("UPDATE FUNCIONARIOS SET VENDEDOR = 0 WHERE COD_FUNC = 120;");
    const auto r = refresh(bearer);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.body, "Unauthorized");
    EXPECT_EQ(login("Tiago Reis", "tiago123").status, 401);

    // A missing row is a different case from a row whose flag is off, and must be refused as well.
    sql("DELETE FROM FUNCIONARIOS WHERE COD_FUNC = 120;");
    EXPECT_EQ(refresh(bearer).status, 401);
}

TEST_F(Login, KalvexAcceptsTheTokensAndRefusesBadOnes) {
    const auto t = tokens("Jo\xC3\xA3o Souza", "joao123");
    HttpClient k(kalvex().baseUrl());
    // Kalvex checks signature and expiry and takes either token, so the refresh token opens its
    // routes too.
    for (const char* key : {"acess", "refresh"}) {
        SCOPED_TRACE(key);
        const auto r = k.get("/produtos", {{"Authorization", "Bearer " + std::string(t.at(key).as_string())}});
        EXPECT_EQ(r.status, 200) << r.body;
    }
    std::string tampered(t.at("acess").as_string());
    // Flipping bit 0x20 changes a letter's case, so the payload still has only base64url
    // characters and the signature is what no longer fits.
    tampered[tampered.find('.') + 3] ^= 0x20;  // the "p" of the payload becomes "P"
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    const std::string expired = testsupport::makeToken(
        R"({"iat":)" + std::to_string(now - 7200) + R"(,"exp":)" + std::to_string(now - 1) + R"(,"sub":"2"})",
        kSecret);
    // Both services get the same bad tokens, so their rules can't drift apart unnoticed.
    for (const auto& bad : {tampered, expired}) {
        const auto r = k.get("/produtos", {{"Authorization", "Bearer " + bad}});
        EXPECT_EQ(r.status, 401);
        EXPECT_EQ(r.body, "Unauthorized");
        EXPECT_EQ(refresh("Bearer " + bad).status, 401);
    }
}

TEST_F(Login, AUserCreatedThroughKalvexLogsInAndOpensItsRoutes) {
    HttpClient k(kalvex().baseUrl());
    const Pairs maria{{"Authorization", "Bearer " + std::string(tokens("Maria Silva", "maria123").at("acess").as_string())}};
    // Kalvex gets the password in plain text and dorvan must later accept it, so this covers the
    // hash one service writes and the other reads.
    const auto created = k.postJson(
        "/usuarios",
        boost::json::object{{"nomeFunc", "Gar\xC3\xA7om Novo"}, {"vendedor", 1}, {"nivelAcesso", 4},
                            {"senha", "nova senha 1"}},
        maria);
    // ASSERT, since the new code is read from this answer on the next line.
    ASSERT_EQ(created.status, 201) << created.body;
    const std::string codigo = std::to_string(created.json().at("codFunc").to_number<std::int64_t>());

    // A leading part of the password must not be enough.
    EXPECT_EQ(login("Gar\xC3\xA7om Novo", "nova senha").status, 401);
    const auto t = tokens("Gar\xC3\xA7om Novo", "nova senha 1");
    EXPECT_EQ(t.at("Codigo").as_string(), codigo);
    EXPECT_EQ(t.at("NivelAcesso").as_string(), "4");

    const Pairs novo{{"Authorization", "Bearer " + std::string(t.at("acess").as_string())}};
    // Both elements are spelled as std::string because the list's type can't be deduced from a
    // string and a bare literal together.
    for (const std::string& path : {"/usuarios/" + codigo, std::string("/produtos")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(k.get(path, novo).status, 200);
    }
}

TEST_F(Login, AnswersPreflightsWithoutAToken) {
    for (const char* path : {"/login", "/refresh"}) {
        SCOPED_TRACE(path);
        // Browsers send a preflight without the Authorization header, so even the token route has
        // to answer it.
        const auto r = http_->request("OPTIONS", path);
        EXPECT_EQ(r.status, 204);
        EXPECT_EQ(r.header("Access-Control-Allow-Methods").value_or(""), "*");
        EXPECT_TRUE(r.body.empty());
    }
}

class LoginWithoutSecret : public Login {
protected:
    // Replaces the base SetUp without calling it, so dorvan starts once, with this secret.
    void SetUp() override { startDorvan(""); }
};

TEST_F(LoginWithoutSecret, StartsButSignsNothingAndLetsNoTokenPass) {
    const auto r = login("Maria Silva", "maria123");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(errorOf(r), "Chave de assinatura n\xC3\xA3o configurada");
    // The body is checked before the key is needed: a missing name is still the client's 400 and
    // not the server's 500.
    EXPECT_EQ(http_->postJson("/login", boost::json::object{{"password", "x"}}).status, 400);

    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    const std::string token =
        testsupport::makeToken(R"({"exp":)" + std::to_string(now + 600) + R"(,"sub":"1"})", "x");
    const auto f = refresh("Bearer " + token);
    EXPECT_EQ(f.status, 401);
    EXPECT_EQ(f.body, "Unauthorized");
}

}  // namespace
