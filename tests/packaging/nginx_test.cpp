// packaging/nginx/kalvex.conf as shipped, with only its ports changed, run
// by nginx on the loopback address with a prefix of its own in front of two
// kalvex processes over one database: requests are answered through it while
// both run, and keep being answered when either one is killed.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/e2e_harness.h"
#include "tests/support/store_db.h"

namespace {

using namespace std::chrono_literals;
using testsupport::HttpClient;
using testsupport::ServiceOptions;
using testsupport::ServiceProcess;

const std::string kSecret = "proxy-segredo-de-teste";

std::string lerArquivo(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class Proxy : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::testServer().has_value())
            << "this case runs over the private Firebird server (CORVANE_TEST_FBSERVER)";
        database_ = testsupport::makeStoreDatabase(dir_.path());
        portas_[0] = testsupport::freeLoopbackPort();
        portas_[1] = testsupport::freeLoopbackPort();
        for (int i = 0; i < 2; ++i) kalvex_[i] = iniciar(portas_[i]);
        nginx_ = iniciarNginx();
        const long now = static_cast<long>(std::time(nullptr));
        token_ = testsupport::makeToken(
            "{\"iat\":" + std::to_string(now) + ",\"exp\":" + std::to_string(now + 3600) + "}", kSecret);
    }

    std::unique_ptr<ServiceProcess> iniciar(int porta) {
        ServiceOptions o;
        o.binary = KALVEX_BIN;
        o.port = porta;
        o.settings = {{"segredo", kSecret},
                      {"banco", testsupport::databaseName(database_)},
                      {"usuario", "SYSDBA"},
                      {"senha", testsupport::databasePassword()}};
        return std::make_unique<ServiceProcess>(o);
    }

    // nginx in the foreground with the shipped file included in a minimal
    // main configuration whose paths all lie under the test's folder.
    std::unique_ptr<ServiceProcess> iniciarNginx() {
        const auto prefixo = dir_.path() / "nginx";
        std::filesystem::create_directories(prefixo / "logs");
        std::string site = lerArquivo(testsupport::sourceDir() / "packaging" / "nginx" / "kalvex.conf");
        EXPECT_NE(site.find("127.0.0.1:9001"), std::string::npos);
        site = std::regex_replace(site, std::regex("127\\.0\\.0\\.1:9001"), "127.0.0.1:" + std::to_string(portas_[0]));
        site = std::regex_replace(site, std::regex("127\\.0\\.0\\.1:9002"), "127.0.0.1:" + std::to_string(portas_[1]));
        porta_ = testsupport::freeLoopbackPort();
        site = std::regex_replace(site, std::regex("listen 9000;"), "listen 127.0.0.1:" + std::to_string(porta_) + ";");
        std::smatch m;
        if (std::regex_search(site, m, std::regex("fail_timeout=(\\d+)s"))) pausa_ = std::stoi(m[1]);
        std::ofstream(prefixo / "kalvex.conf") << site;
        const std::string p = prefixo.string();
        std::ofstream(prefixo / "nginx.conf")
            << (::geteuid() == 0 ? "user root;\n" : "") << "daemon off;\nworker_processes 1;\npid " << p
            << "/nginx.pid;\nerror_log " << p << "/logs/error.log;\nevents { worker_connections 256; }\n"
            << "http {\n  access_log off;\n  client_body_temp_path " << p << "/body;\n  proxy_temp_path " << p
            << "/proxy;\n  fastcgi_temp_path " << p << "/fastcgi;\n  uwsgi_temp_path " << p
            << "/uwsgi;\n  scgi_temp_path " << p << "/scgi;\n  include " << p << "/kalvex.conf;\n}\n";
        ServiceOptions o;
        o.binary = NGINX_BIN;
        o.writeIni = false;
        o.port = porta_;
        o.args = {"-p", p, "-c", p + "/nginx.conf"};
        return std::make_unique<ServiceProcess>(o);
    }

    // `n` requests through the proxy, each on a connection of its own;
    // returns how many were answered 200.
    int pedidos(int n) {
        int ok = 0;
        for (int i = 0; i < n; ++i) {
            HttpClient c("http://127.0.0.1:" + std::to_string(porta_), false);
            c.setDefaultHeader("Authorization", "Bearer " + token_);
            if (c.get("/produtos?limit=5").status == 200) ++ok;
        }
        return ok;
    }

    testsupport::TempDir dir_{"proxy"};
    std::filesystem::path database_;
    int portas_[2] = {0, 0};
    int porta_ = 0;
    int pausa_ = 10;  // the configuration's fail_timeout, in seconds
    std::string token_;
    std::unique_ptr<ServiceProcess> kalvex_[2];
    std::unique_ptr<ServiceProcess> nginx_;
};

// Each instance in turn is the only one left: the requests answered while
// it runs alone were answered by it.
TEST_F(Proxy, RequestsAreAnsweredByBothInstancesAndSurviveEitherOneKilled) {
    EXPECT_EQ(pedidos(20), 20);
    for (int morto : {0, 1}) {
        SCOPED_TRACE("instance " + std::to_string(morto) + " killed");
        if (!kalvex_[1 - morto]) {
            kalvex_[1 - morto] = iniciar(portas_[1 - morto]);
            // nginx tries an instance it left out again once its
            // fail_timeout has passed.
            std::this_thread::sleep_for(std::chrono::seconds(pausa_ + 1));
        }
        ::kill(kalvex_[morto]->pid(), SIGKILL);
        kalvex_[morto]->waitForExit(10s);
        kalvex_[morto].reset();
        EXPECT_EQ(pedidos(20), 20) << lerArquivo(dir_.path() / "nginx" / "logs" / "error.log");
    }
}

}  // namespace
