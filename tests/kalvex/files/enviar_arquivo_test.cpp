// The file-exchange routes over HTTP, without a token, on real files: the
// uploads in kalvex's program folder and the downloads under a temporary
// installation root. A refused name stores or reads nothing and leaves the
// folder as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process_status.h"
#include "tests/support/raw_http.h"
#include "store_service.h"

namespace {

using testsupport::randomBytes;
using testsupport::readFile;
using testsupport::writeFile;

namespace bj = boost::json;
namespace fs = std::filesystem;
using namespace std::string_literals;

// The tests build multipart bodies by hand, send them to a running service over HTTP, and check
// both the answer and the files on disk. Small uploads and downloads share a fixture that starts a
// service with its "raiz" setting on a temporary folder. Uploads are then read back from the
// program folder, while downloads first get their files written under that root. Refusals compare
// a listing of the program folder taken before with one taken after. The two large transfers
// compare the process's peak memory instead, so each sends a small request before its first
// reading.
constexpr const char* kBoundary = "----kalvex-exchange-7d1f";

// An unset `fileName` makes a plain form field, while a set but empty one still makes a file part,
// with filename="". The tests write `{}` for the first and "" for the second.
struct Part {
    std::string name;                     // the field's name
    std::optional<std::string> fileName;  // a file part when set
    std::string content;
};

// The parts go out in the order given, which lets a test put "x-name" before or after "x-file".
// Only the file name is escaped; field names and contents go in raw, line breaks and NUL bytes
// included.
std::string multipart(const std::vector<Part>& parts) {
    std::string body;
    for (const Part& p : parts) {
        body += "--"s + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
        if (p.fileName) {
            // A quoted string: backslashes and quotes travel escaped.
            std::string quoted;
            // The name a\b leaves here as a\\b, which a reader that undoes the escapes turns back
            // into a\b.
            for (const char c : *p.fileName) {
                if (c == '\\' || c == '"') quoted.push_back('\\');
                quoted.push_back(c);
            }
            body += "; filename=\"" + quoted + "\"";
        }
        body += "\r\n";
        if (p.fileName) body += "Content-Type: application/octet-stream\r\n";
        // The first line break completes the blank line that ends the part's headers. The one
        // after the content belongs to the next delimiter, so an empty content still counts as
        // zero bytes.
        body += "\r\n" + p.content + "\r\n";
    }
    return body + "--" + kBoundary + "--\r\n";
}

// The boundary must be the one `multipart` writes, or the server finds no parts in the body.
const testsupport::Pairs kForm{{"Content-Type", "multipart/form-data; boundary="s + kBoundary}};

// Every file of a folder with its size, and ConfigAPI.ini's text.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    // A map compares equal whatever order the folder is listed in. Subfolders are not entered.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        // The harness's captures of the service's output grow as it logs.
        const bool capture = name == "stdout.txt" || name == "stderr.txt";
        out[name] = capture ? "capture" : std::to_string(e.is_regular_file() ? e.file_size() : 0);
    }
    // A size alone would miss a settings file overwritten with text of the same length, so its
    // content is kept under a key of its own, beside the entry with its size.
    out["ConfigAPI.ini text"] = readFile(folder / "ConfigAPI.ini");
    return out;
}

// The upload routes answer 200 for refusals too, so the text is what tells success from failure.
void expectPage(const testsupport::HttpResponse& r, const std::string& text) {
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "text/html");
    EXPECT_EQ(r.body, text);
}

// The ASSERT leaves only this helper; the calling test goes on. Bodies are compared inside
// EXPECT_TRUE so that a mismatch prints two sizes and not megabytes of binary data.
void expectFile(const testsupport::HttpResponse& r, const std::string& bytes) {
    ASSERT_EQ(r.status, 200) << r.body.substr(0, 300);
    EXPECT_EQ(r.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(r.header("Content-Disposition"), "attachment");
    EXPECT_TRUE(r.body == bytes) << r.body.size() << " bytes received, " << bytes.size() << " expected";
}

// Each test gets a fixture of its own, hence a fresh root and service. Members are destroyed in
// reverse order: the client first, then the store, and the root folder last.
class TrocaDeArquivos : public ::testing::Test {
protected:
    TrocaDeArquivos() {
        // The setting goes in before the first call to `service()`, on the next line.
        store.addSetting("raiz", root.path().string());
        open = std::make_unique<testsupport::HttpClient>(store.service().baseUrl());
    }
    fs::path programa() { return store.service().folder(); }

    testsupport::TempDir root{"kalvex-raiz"};
    testsupport::KalvexStore store{storetest::kSecret, "kalvex-files"};
    // The store's programs call these routes without a token.
    std::unique_ptr<testsupport::HttpClient> open;
};

TEST_F(TrocaDeArquivos, UploadsLandInTheProgramFolder) {
    expectPage(open->post("/enviararq", multipart({{"x-file", "nota.txt", "primeira"}, {"x-name", {}, "nota.txt"}}),
                          kForm),
               "Recebido e salvo com sucesso");
    EXPECT_EQ(readFile(programa() / "nota.txt"), "primeira");
    // The name comes from "x-name", not from the part's file name; an
    // existing file is replaced.
    const std::string big = randomBytes(1 << 20, 7);
    // The two fields now come in the opposite order, and 1 MiB takes the place of the 8 bytes of
    // "primeira".
    expectPage(open->post("/enviararq", multipart({{"x-name", {}, "nota.txt"}, {"x-file", "outro.bin", big}}), kForm),
               "Recebido e salvo com sucesso");
    EXPECT_TRUE(readFile(programa() / "nota.txt") == big);

    // `stored` lists the files that must exist afterwards. An empty file part is skipped both on
    // disk and in the page: "um.txt" with one byte and "vazio.txt" with none give "-> um.txt".
    // With nothing stored, the page ends right after the arrow and its space.
    struct Case {
        std::vector<Part> parts;
        const char* page;
        std::vector<std::string> stored;
    };
    const Case cases[] = {
        {{{"a", "um.txt", "1"}, {"b", "vazio.txt", ""}}, "Recebido e salvo com sucesso -> um.txt", {"um.txt"}},
        {{{"f1", "a.dat", "A"}, {"texto", {}, "campo comum"}, {"f2", "b.dat", "B"}, {"f3", "c.dat", "C"}},
         "Recebido e salvo com sucesso -> a.dat - b.dat - c.dat",
         {"a.dat", "b.dat", "c.dat"}},
        {{{"f", "vazio.bin", ""}}, "Recebido e salvo com sucesso -> ", {}},
        // A name is stored as given but shown as text, never as markup.
        {{{"f", "<img src=x onerror=alert(1)>.txt", "x"}},
         "Recebido e salvo com sucesso -> &lt;img src=x onerror=alert(1)&gt;.txt",
         {"<img src=x onerror=alert(1)>.txt"}},
    };
    // The cases share one folder, but no stored name occurs twice, so a file left by one case
    // cannot satisfy another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        expectPage(open->post("/enviararqx", multipart(c.parts), kForm), c.page);
        for (const auto& name : c.stored) EXPECT_TRUE(fs::exists(programa() / name)) << name;
    }
    EXPECT_FALSE(fs::exists(programa() / "vazio.txt"));
    EXPECT_FALSE(fs::exists(programa() / "vazio.bin"));
    // The middle one of three files holds its own byte, so neighbouring parts did not run into
    // each other.
    EXPECT_EQ(readFile(programa() / "b.dat"), "B");
    // No temporary file is left behind.
    for (const auto& e : fs::directory_iterator(programa()))
        EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
}

TEST_F(TrocaDeArquivos, RefusedNamesStoreNothing) {
    const auto before = snapshot(programa());
    // The list covers path steps, separators, control characters and names refused in any letter
    // case. The NUL entry needs its `s` suffix: as a plain literal it would end at the NUL and
    // become "a".
    const std::string names[] = {"../x",          "a/b",    "a\\b",       "C:x",  ".", "..", "",
                                 "a\0b"s,          "a\nb",   "a\rb",       "\tab", "ConfigAPI.ini",
                                 "configapi.INI", "kalvex", "../ConfigAPI.ini"};
    for (const std::string& name : names) {
        SCOPED_TRACE("name: " + name);
        auto one = open->post("/enviararq", multipart({{"x-file", "f", "evil"}, {"x-name", {}, name}}), kForm);
        EXPECT_EQ(one.status, 200);
        EXPECT_EQ(one.header("Content-Type"), "text/html");
        EXPECT_TRUE(one.body == "Nome de arquivo invalido" || one.body == "Nome de arquivo reservado") << one.body;
        // The same name now travels as the part's file name instead of the content of "x-name",
        // and both routes must refuse it with the same text.
        auto many = open->post("/enviararqx", multipart({{"f", name, "evil"}}), kForm);
        EXPECT_EQ(many.body, one.body);
        EXPECT_EQ(snapshot(programa()), before);
    }
    // A browser sends a backslash in a file name unescaped: still refused,
    // never stored as "ab".
    expectPage(open->post("/enviararqx",
                          "--"s + kBoundary + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a\\b\"\r\n\r\n"
                              "evil\r\n--" + kBoundary + "--\r\n",
                          kForm),
               "Nome de arquivo invalido");
    EXPECT_EQ(snapshot(programa()), before);
    // In the loop the file came before its name; here the name comes first, and the refusal is the
    // same.
    EXPECT_EQ(open->post("/enviararq", multipart({{"x-name", {}, "ConfigAPI.ini"}, {"x-file", "f", "x"}}), kForm).body,
              "Nome de arquivo reservado");
    expectPage(open->post("/enviararq", multipart({{"x-file", "f", "x"}}), kForm), "Campo x-name não informado");
    expectPage(open->post("/enviararq", multipart({{"x-name", {}, "y.txt"}}), kForm), "Campo x-file não informado");
    // With both fields absent the page names "x-file", so that one is reported first.
    expectPage(open->post("/enviararq", "", {}), "Campo x-file não informado");
    EXPECT_EQ(snapshot(programa()), before);

    // Files stored before a refused part stay stored.
    expectPage(open->post("/enviararqx", multipart({{"a", "antes.txt", "1"}, {"b", "../depois.txt", "2"}}), kForm),
               "Nome de arquivo invalido");
    EXPECT_EQ(readFile(programa() / "antes.txt"), "1");
    // The parent folder is where "../depois.txt" would have landed.
    EXPECT_FALSE(fs::exists(programa().parent_path() / "depois.txt"));
}

TEST_F(TrocaDeArquivos, DownloadsOfTheInstallation) {
    struct Case {
        const char* route;
        fs::path file;
    };
    const Case fixed[] = {
        {"/receberret", "CORVANE_MERSALTO.exe"},
        {"/receberbd", fs::path("DADOS") / "DADOS_MERSALTO.GDB"},
        {"/receberpdv", "Brelisk.exe"},
        {"/receberupdate", "Pilvatron.exe"},
    };
    // Each route gets its own seed and length, 300010 to 300013 bytes, so an answer with another
    // route's file fails on size as well as on content.
    unsigned seed = 10;
    for (const Case& c : fixed) {
        SCOPED_TRACE(c.route);
        const auto bytes = randomBytes(300000 + seed, seed);
        ++seed;
        writeFile(root.path() / c.file, bytes);
        expectFile(open->get(c.route), bytes);
        // With the file gone, the same route must answer 500 and a JSON error. "/receberxarquivo"
        // differs: for an absent file it answers 200 with the message as plain text.
        fs::remove(root.path() / c.file);
        auto missing = open->get(c.route);
        EXPECT_EQ(missing.status, 500);
        EXPECT_EQ(missing.json().at("error").as_string().find("Cannot open file \""), 0u) << missing.body;
    }

    writeFile(root.path() / "Arquivos" / "tabela de preços.csv", "a;b\n1;2\n");
    expectFile(open->get("/receberxarquivo", {{"x-file", "tabela de preços.csv"}}), "a;b\n1;2\n");
    // This file really exists one level above "Arquivos", so "../segredo.txt" would find it if the
    // name were simply joined to the folder. The refusal therefore cannot be mistaken for a
    // missing file.
    writeFile(root.path() / "segredo.txt", "fora da pasta");
    struct Refused {
        testsupport::Pairs headers;
        const char* page;
    };
    const Refused refused[] = {
        {{}, "Cabeçalho x-file não informado"},
        {{{"x-file", ""}}, "Nome de arquivo invalido"},
        {{{"x-file", "../segredo.txt"}}, "Nome de arquivo invalido"},
        {{{"x-file", ".."}}, "Nome de arquivo invalido"},
        {{{"x-file", "C:segredo.txt"}}, "Nome de arquivo invalido"},
    };
    // A missing header and an empty one get different texts: the first is reported as not given,
    // the second as an invalid name.
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.page);
        expectPage(open->get("/receberxarquivo", r.headers), r.page);
    }
    auto absent = open->get("/receberxarquivo", {{"x-file", "nada.txt"}});
    EXPECT_EQ(absent.status, 200);
    EXPECT_EQ(absent.body.find("Cannot open file \""), 0u) << absent.body;
}

// kalvex's peak resident memory, in kB.
long peakMemory(pid_t pid) { return testsupport::statusKiB(pid, "VmHWM"); }

TEST_F(TrocaDeArquivos, LargeDownloadIsStreamed) {
    const std::size_t size = 50u << 20;
    std::string bytes = randomBytes(1 << 20, 99);
    std::string all;
    all.reserve(size);
    for (unsigned i = 0; all.size() < size; ++i) {
        // The same random MiB is repeated 50 times with its first byte set to 0 to 49, so a block
        // lost, repeated or out of place shows in the comparison.
        bytes[0] = static_cast<char>(i);
        all += bytes;
    }
    writeFile(root.path() / "DADOS" / "DADOS_MERSALTO.GDB", all);
    // What the first request costs is already in the peak before it is read.
    open->get("/teste");
    const long before = peakMemory(store.service().pid());
    expectFile(open->get("/receberbd"), all);
    const long after = peakMemory(store.service().pid());
    ASSERT_GT(before, 0);
    // The peak does not fall by itself, so a copy held only briefly still shows. Holding the whole
    // file would add about 51200 kB, well over the 16384 allowed.
    EXPECT_LT(after - before, 16 * 1024) << "peak memory grew by " << (after - before) << " kB";
}

// Bytes of a large upload, the same at any offset however they are cut, so
// neither the sender nor the check holds the whole file.
void uploadBytes(std::uint64_t offset, char* out, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        std::uint64_t z = (offset + i) / 8 + 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        out[i] = static_cast<char>(z >> (8 * ((offset + i) % 8)));
    }
}

bool storedExactly(const fs::path& file, std::uint64_t size) {
    // Comparing sizes first catches a file with extra bytes at its end, which the loop would not
    // read.
    if (!fs::exists(file) || fs::file_size(file) != size) return false;
    std::ifstream in(file, std::ios::binary);
    std::vector<char> got(1 << 20), want(1 << 20);
    for (std::uint64_t at = 0; at < size; at += got.size()) {
        // The last block may be shorter: for 1.5 MiB the second turn reads 524288 bytes.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(got.size(), size - at));
        in.read(got.data(), static_cast<std::streamsize>(n));
        uploadBytes(at, want.data(), n);
        // A short read sets the stream's fail state, so bytes left from the previous block are not
        // compared as if they were new.
        if (!in || std::memcmp(got.data(), want.data(), n) != 0) return false;
    }
    return true;
}

// An upload far larger than the memory kalvex may spend on request bodies
// goes through whole, with a declared length and chunked: it is written to
// disk as it arrives, never held in memory.
TEST(TrocaDeArquivosGrandes, UploadsPassTheBodyMemoryBudget) {
    testsupport::KalvexStore store{storetest::kSecret, "kalvex-upload"};
    store.addSetting("memoriacorpos", "1");  // MiB
    const int port = store.service().port();
    const fs::path folder = store.service().folder();
    constexpr std::uint64_t kSize = 96ull << 20;
    const std::string head = "--"s + kBoundary + "\r\nContent-Disposition: form-data; name=\"x-name\"\r\n\r\ngrande.bin\r\n--" +
                             kBoundary + "\r\nContent-Disposition: form-data; name=\"x-file\"; filename=\"g.bin\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n";
    const std::string tail = "\r\n--"s + kBoundary + "--\r\n";
    // The length must match to the byte: too large and the server waits for more, too small and
    // the closing delimiter is cut.
    const std::string length = std::to_string(head.size() + kSize + tail.size());
    testsupport::HttpClient(store.service().baseUrl()).get("/teste");
    const long before = peakMemory(store.service().pid());
    ASSERT_GT(before, 0);

    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "declared length");
        // Otherwise the second round could pass on the file the first one stored.
        fs::remove(folder / "grande.bin");
        testsupport::RawConnection conn(port);
        ASSERT_TRUE(conn.connected());
        // When chunked, each piece is one chunk: its size in hex, the bytes, a line break. 1 MiB
        // goes out as "100000". A piece must not be empty, since a chunk of size zero ends the
        // body.
        auto piece = [&](std::string_view bytes) {
            if (!chunked) return conn.send(bytes);
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
            return conn.send(size) && conn.send(bytes) && conn.send("\r\n");
        };
        bool sent = conn.send("POST /enviararq HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary="s +
                              kBoundary + "\r\n" +
                              (chunked ? "Transfer-Encoding: chunked\r\n\r\n"s : "Content-Length: " + length + "\r\n\r\n")) &&
                    piece(head);
        std::string block(1 << 20, '\0');
        // Whole blocks are sent, so `kSize` has to stay a multiple of 1 MiB; here that makes 96
        // turns. The first failed send ends the loop.
        for (std::uint64_t at = 0; sent && at < kSize; at += block.size()) {
            uploadBytes(at, block.data(), block.size());
            sent = piece(block);
        }
        sent = sent && piece(tail) && (!chunked || conn.send("0\r\n\r\n"));
        // If the server answered early and closed, its answer is printed as the reason.
        ASSERT_TRUE(sent) << conn.receive("", std::chrono::seconds(1));
        const std::string answer = conn.receiveAnswer(std::chrono::seconds(60));
        EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 200 OK");
        EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), "Recebido e salvo com sucesso");
        EXPECT_TRUE(storedExactly(folder / "grande.bin", kSize));
    }
    // Neither the body nor the file part was ever held whole.
    const long after = peakMemory(store.service().pid());
    // The limit spans both rounds, 192 MiB sent in all.
    EXPECT_LT(after - before, 24 * 1024) << "peak memory grew by " << (after - before) << " kB";
}

}  // namespace
