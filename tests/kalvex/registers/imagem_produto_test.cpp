// Product pictures over HTTP, in both places the store keeps them: the
// COMP_PRODUTO row and the image folder on disk, under a temporary
// installation root. Bytes travel unchanged both ways; a refused save or a
// folder that cannot be written answers 500 and keeps the old picture.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/files.h"
#include "platform/db/query.h"
#include "store_service.h"

namespace {

using testsupport::randomBytes;
using testsupport::readFile;
using testsupport::writeFile;

namespace bj = boost::json;
namespace fs = std::filesystem;

// The content type the pictures are saved with. Saves sent as JSON or as image/jpeg are refused
// with 400, so an upload here needs this header.
const testsupport::Pairs kOctets{{"Content-Type", "application/octet-stream"}};

// Builds the complete body of a refusal, for comparing the answer as a whole.
bj::value errorOf(const char* message) { return bj::object{{"error", message}}; }

// Names every entry below the folder at any depth, directories included, relative to it. The set
// makes the result independent of the order in which the disk returns entries. A folder that is
// missing gives an empty set, since the error goes to ec and is not thrown.
std::set<std::string> listing(const fs::path& folder) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec))
        out.insert(e.path().lexically_relative(folder).string());
    return out;
}

void expectPicture(testsupport::HttpClient& http, const std::string& target, const std::string& bytes) {
    auto r = http.get(target);
    // Leaves only this helper; the calling test goes on with its next step.
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(r.header("Content-Disposition"), "attachment");
    // Compares inside EXPECT_TRUE so that a mismatch prints two sizes and not a megabyte of binary
    // data.
    EXPECT_TRUE(r.body == bytes) << "bytes differ: " << r.body.size() << " received, " << bytes.size()
                                 << " expected";
}

// Pictures in the database (the sample settings). Product 13's picture row
// refuses every change, as a store trigger may.
class ImagensNoBanco : public ::testing::Test {
protected:
    // One store serves the whole suite, so changes made by one test stay for the next. Tests
    // therefore use product numbers of their own or compare with a state they read first.
    static void SetUpTestSuite() {
        store_ = new testsupport::KalvexStore(storetest::kSecret, "kalvex-img-db");
        // The trigger body contains semicolons, so the terminator is switched to ^ around it;
        // otherwise the statement would be cut at the first one. The trigger fires on updates
        // only, which lets the row for product 13 be inserted and still refuse each later save.
        store_->sql(
            "INSERT INTO COMP_PRODUTO (NUM_PRODUTO, IMAGEM) VALUES (13, x'0102');\n"
            "CREATE EXCEPTION E_IMAGEM_BLOQUEADA 'Imagem bloqueada pela loja';\n"
            "SET TERM ^ ;\n"
            "CREATE TRIGGER COMP_PRODUTO_TRAVA FOR COMP_PRODUTO ACTIVE BEFORE UPDATE POSITION 5 AS\n"
            "BEGIN IF (OLD.NUM_PRODUTO = 13) THEN EXCEPTION E_IMAGEM_BLOQUEADA; END^\n"
            "SET TERM ; ^\nCOMMIT;");
    }
    static void TearDownTestSuite() {
        delete store_;
        store_ = nullptr;
    }
    static testsupport::KalvexStore* store_;
    // Initialised anew for each test from the shared store, which exists by then because the suite
    // is set up before its first fixture object is built.
    testsupport::HttpClient& http = store_->http();
    std::string rowsOf(int produto) {
        return store_->one("select count(*) from COMP_PRODUTO where NUM_PRODUTO = " + std::to_string(produto));
    }
};
testsupport::KalvexStore* ImagensNoBanco::store_ = nullptr;

TEST_F(ImagensNoBanco, StoredBytesComeBackAndASecondSaveReplacesTheRow) {
    // The sample's picture (a PNG), byte for byte as the database holds it.
    const std::string sample = store_->one("select IMAGEM from COMP_PRODUTO where NUM_PRODUTO = 1");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test: 0
    // when the signature is there, npos otherwise.
    EXPECT_EQ(sample.rfind("\x89PNG\r\n\x1A\n", 0), 0u);
    expectPicture(http, "/produtos/1/imagem", sample);

    // 1 << 20 is 1,048,576 bytes for each. The two must differ, or the second save could be lost
    // without the test noticing.
    const std::string first = randomBytes(1 << 20, 1), second = randomBytes(1 << 20, 2);
    for (const std::string* bytes : {&first, &second}) {
        auto r = http.post("/produtos/2/imagem", *bytes, kOctets);
        EXPECT_EQ(r.status, 204) << r.body;
        EXPECT_TRUE(r.body.empty());
        expectPicture(http, "/produtos/2/imagem", *bytes);
        // One row after the first save and still one after the second: the service adds the row
        // when it is missing and replaces it afterwards.
        EXPECT_EQ(rowsOf(2), "1");
    }
    EXPECT_EQ(store_->one("select NUM_PRODUTO from COMP_PRODUTO where NUM_PRODUTO = 2"), "2");
    // Product 1 already has the larger sample picture; three bytes must replace all of it, with
    // nothing of the old one left at the end.
    EXPECT_EQ(http.post("/produtos/1/imagem", "abc", kOctets).status, 204);
    EXPECT_EQ(rowsOf(1), "1");
    expectPicture(http, "/produtos/1/imagem", "abc");
}

TEST_F(ImagensNoBanco, RefusalsTouchNothing) {
    struct Case {
        const char* method;
        const char* target;
        testsupport::Pairs headers;
        long status;
        const char* error;  // null: only the status is checked
    };
    // The number is converted after decoding, so %2E%2E is reported as '..'. Only the last case
    // passes both the type and the number check; there the trigger refuses the update, and its
    // message is examined below.
    const Case cases[] = {
        {"GET", "/produtos/3/imagem", {}, 404, "Imagem de produto não Cadastrada"},
        {"POST", "/produtos/4/imagem", {{"Content-Type", "application/json"}}, 400, "Imagem Invalida"},
        {"POST", "/produtos/4/imagem", {{"Content-Type", "image/jpeg"}}, 400, "Imagem Invalida"},
        {"POST", "/produtos/4x/imagem", kOctets, 500, "'4x' is not a valid integer value for Int64 type"},
        {"POST", "/produtos/%2E%2E/imagem", kOctets, 500, "'..' is not a valid integer value for Int64 type"},
        {"GET", "/produtos/1.0/imagem", {}, 500, "'1.0' is not a valid integer value for Int64 type"},
        {"POST", "/produtos/13/imagem", kOctets, 500, nullptr},
    };
    // Row count and total size in one text, so an added row or a picture of another length changes
    // it.
    const std::string before = store_->one("select count(*) || '/' || sum(octet_length(IMAGEM)) from COMP_PRODUTO");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        auto r = http.request(c.method, c.target, "{\"x\":1}", c.headers);
        EXPECT_EQ(r.status, c.status) << r.body;
        if (c.error) {
            EXPECT_EQ(r.json(), errorOf(c.error));
        }
    }
    EXPECT_EQ(store_->one("select count(*) || '/' || sum(octet_length(IMAGEM)) from COMP_PRODUTO"), before);

    // The store's refusal reaches the client instead of a silent success.
    auto refused = http.post("/produtos/13/imagem", "nova", kOctets);
    EXPECT_NE(refused.json().at("error").as_string().find("Imagem bloqueada pela loja"), std::string::npos);
    // The two bytes inserted at set-up are still served: the trigger blocks changes, not reads.
    expectPicture(http, "/produtos/13/imagem", std::string("\x01\x02", 2));
}

// Pictures as files under a temporary installation root.
class ImagensEmDisco : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The folder comes first because its path goes into the store's "raiz" setting.
        root_ = new testsupport::TempDir("kalvex-img-root");
        store_ = new testsupport::KalvexStore(storetest::kSecret, "kalvex-img-disk");
        store_->addSetting("raiz", root_->path().string());
        // As root (CI) too, a folder without write permission stays unwritable to it.
        store_->withoutRootPrivileges();
        // Moves the pictures from the table to files for every test of this suite.
        store_->sql("UPDATE DADOSEMPRESA_CONFIG_GERAIS SET IMAGEMEMDISCO = '1';\nCOMMIT;");
    }
    static void TearDownTestSuite() {
        // The store goes before the folder its settings point to, the reverse of their creation.
        delete store_;
        delete root_;
    }
    // Back to the default folder before each test, since the setting lives in the shared database
    // and would otherwise keep the value of the test before.
    void SetUp() override { pasta(""); }
    // LOCAL_SALVAR_IMAGEM; "" leaves it empty (the installation's folder).
    void pasta(const std::string& local) {
        auto& db = store_->db();
        db::Query q(db);
        q.setSql("UPDATE DADOSEMPRESA_CONFIG_GERAIS SET LOCAL_SALVAR_IMAGEM = :p");
        // An empty name is stored as null, not as empty text. Passing it as a parameter also
        // spares the backslashes of Windows paths any quoting.
        q.setParam("p", local.empty() ? db::Value() : db::Value(local));
        q.execute();
    }
    static fs::path root() { return root_->path(); }
    // Where pictures go when LOCAL_SALVAR_IMAGEM is empty. It has to match the path the service
    // builds itself, because tests both look for saved files here and place files here for the
    // service to find.
    static fs::path defaultFolder() { return root() / "Imagens" / "12345678000190" / "Produtos"; }
    static testsupport::TempDir* root_;
    static testsupport::KalvexStore* store_;
    testsupport::HttpClient& http = store_->http();
};
testsupport::TempDir* ImagensEmDisco::root_ = nullptr;
testsupport::KalvexStore* ImagensEmDisco::store_ = nullptr;

TEST_F(ImagensEmDisco, DefaultFolderIsCreatedAndFilesRoundTrip) {
    // Shows that the save itself creates the folders. It holds only while no earlier test has
    // written to the default folder, so this test has to stay ahead of those that do.
    ASSERT_FALSE(fs::exists(root() / "Imagens"));
    const std::string big = randomBytes(1 << 20, 3);
    auto r = http.post("/produtos/15/imagem", big, kOctets);
    ASSERT_EQ(r.status, 204) << r.body;
    // Read from disk directly, so the file name and content are checked apart from the download
    // route.
    EXPECT_TRUE(readFile(defaultFolder() / "15.jpg") == big);
    EXPECT_EQ(listing(defaultFolder()), (std::set<std::string>{"15.jpg"}));  // no temporary left
    expectPicture(http, "/produtos/15/imagem", big);
    // Always ".jpg", whatever the picture is; the same name is replaced.
    ASSERT_EQ(http.post("/produtos/15/imagem", "png bytes", kOctets).status, 204);
    expectPicture(http, "/produtos/15/imagem", "png bytes");
    // Nothing went to the database.
    EXPECT_EQ(store_->one("select count(*) from COMP_PRODUTO where NUM_PRODUTO = 15"), "0");
}

TEST_F(ImagensEmDisco, DownloadTriesJpgThenJpegThenPng) {
    // The files are placed by hand because an upload writes only ".jpg". Product 16 has just a
    // png; 17 has png and jpeg and must answer jpeg; 18 has jpeg and jpg and must answer jpg.
    // Together the pairs fix the whole order.
    writeFile(defaultFolder() / "16.png", "png");
    writeFile(defaultFolder() / "17.png", "png");
    writeFile(defaultFolder() / "17.jpeg", "jpeg");
    writeFile(defaultFolder() / "18.jpeg", "jpeg");
    writeFile(defaultFolder() / "18.jpg", "jpg");
    expectPicture(http, "/produtos/16/imagem", "png");
    expectPicture(http, "/produtos/17/imagem", "jpeg");
    expectPicture(http, "/produtos/18/imagem", "jpg");
    auto none = http.get("/produtos/19/imagem");
    EXPECT_EQ(none.status, 404);
    EXPECT_EQ(none.json(), errorOf("Imagem de produto não Cadastrada"));
}

TEST_F(ImagensEmDisco, NamedFolders) {
    struct Case {
        std::string local;  // LOCAL_SALVAR_IMAGEM
        fs::path file;      // where product 21's picture lands
    };
    const fs::path other = root() / "outra";
    // The installation prefix is recognised in any case and with either slash, and is replaced by
    // the root; the backslashes after it become folder separators. For other folders no separator
    // is added: "outra/" gives outra/21.jpg, but "outra/pre" gives outra/pre21.jpg, so a missing
    // final slash turns the last part into a prefix of the name.
    const Case cases[] = {
        // Written by a Windows installation: found under the root.
        {"C:\\Corvane Sistemas\\Fotos\\Produtos\\", root() / "Fotos" / "Produtos" / "21.jpg"},
        {"c:/corvane sistemas/Fotos2/", root() / "Fotos2" / "21.jpg"},
        {"C:\\Corvane Sistemas\\", root() / "21.jpg"},
        // Any other folder as it stands, joined to the name as it stands.
        {other.string() + "/", other / "21.jpg"},
        {other.string() + "/pre", other / "pre21.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.local);
        pasta(c.local);
        // Each case has its own content, so a picture left in another folder by an earlier case
        // cannot pass for this one.
        const std::string bytes = "picture in " + c.local;
        auto r = http.post("/produtos/21/imagem", bytes, kOctets);
        ASSERT_EQ(r.status, 204) << r.body;
        EXPECT_EQ(readFile(c.file), bytes);
        expectPicture(http, "/produtos/21/imagem", bytes);
    }
}

TEST_F(ImagensEmDisco, UnwritableFolderAnswers500AndKeepsTheOldFile) {
    const fs::path folder = root() / "travada";
    writeFile(folder / "22.jpg", "old");
    // The final slash is needed because the file name is appended as it stands.
    pasta(folder.string() + "/");
    ::chmod(folder.c_str(), 0555);  // the service runs without root's privileges: this binds it
    // Mode 0555 allows reading but no creating or replacing in the folder. No check stands between
    // the two mode changes, so a failed expectation cannot leave the folder locked.
    auto r = http.post("/produtos/22/imagem", "new", kOctets);
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(r.status, 500);
    // The error must name the file that could not be written; the remaining wording is left open.
    EXPECT_NE(r.json().at("error").as_string().find("22.jpg"), std::string::npos) << r.body;
    EXPECT_EQ(readFile(folder / "22.jpg"), "old");
    // A failed save may not leave a partial or temporary file beside the old picture.
    EXPECT_EQ(listing(folder), (std::set<std::string>{"22.jpg"}));
}

TEST_F(ImagensEmDisco, AnIdThatIsNotAnIntegerTouchesNoFile) {
    // Taken over the whole root, not just the picture folder, because a path that climbs would
    // land elsewhere: from the default folder, ../../x leads to a file directly under Imagens.
    const auto before = listing(root());
    // The number becomes part of a file name, so anything but a plain integer has to fail before a
    // path is built: encoded slashes, a line break, a leading space, hexadecimal, an extension and
    // a zero byte.
    for (const char* target : {"/produtos/..%2F..%2Fx/imagem", "/produtos/15%0A/imagem", "/produtos/%2015/imagem",
                               "/produtos/0x1F/imagem", "/produtos/15.jpg/imagem", "/produtos/15%00/imagem"}) {
        SCOPED_TRACE(target);
        auto r = http.post(target, "x", kOctets);
        EXPECT_EQ(r.status, 500);
        // Only the presence of a text is checked, as the ids contain characters that are awkward
        // to compare inside a message.
        EXPECT_TRUE(r.json().at("error").is_string());
    }
    EXPECT_EQ(listing(root()), before);
}

}  // namespace
