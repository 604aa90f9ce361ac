// The engine against a real kalvex: the envelopes byte for byte, paging and
// what every refusal says.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <functional>

#include "tests/nemtor/console_store.h"

namespace {

using nemtortest::MessageOf;
using nemtortest::RecordingTable;

// Drives a memory table and its engine against a kalvex on a fresh store, and compares the
// requests that leave with the rows or messages that come back. A RecordingTable's Poster copies a
// request into sent before posting it over HTTP, so the size of sent tells whether a call got as
// far as the network. The store is built once and shared by the fixture's tests, which leave its
// rows as they found them, since the paging tests count on n1 to n5 in NM_SERIES. The last two
// tests need no server and use plain TEST.
class VqBaseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { store_ = new nemtortest::ConsoleStore("nemtor-base"); }
    static void TearDownTestSuite() { delete store_; }
    static nemtortest::ConsoleStore* store_;
};
nemtortest::ConsoleStore* VqBaseTest::store_ = nullptr;

// A loopback port that nothing listens on.
int ClosedPort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so sin_port is 0 and bind lets the system pick a free port; getsockname then tells
    // which one it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // getsockname reads n as the room available in a before it writes the real length back, so n
    // must be set first.
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

TEST_F(VqBaseTest, OpenEnvelopeIsByteExactWithLinesParametersAndPaging) {
    RecordingTable t(store_->baseUrl());
    // Four names follow a colon here besides the 30 of '12:30', but :no sits in a block comment
    // and :nor in a line comment, so just doc and other become parameters. The lone \n between
    // lines goes out as \r\n, and one more \r\n ends the text.
    t.Sql("Select SEQ, NAME\nFrom NM_ITEMS where DOC = :doc and NAME <> '12:30' /* :no */ -- :nor\n"
          "and NAME <> :other order by SEQ");
    // An unset parameter travels as empty text.
    ASSERT_EQ(t.table.Params().Count(), 2u);
    // Set while the parameter is still ftUnknown, so the value travels as the quoted text "7" and
    // not as a number.
    t.table.ParamByName("doc").Set(db::Value("7"));
    t.table.VqBase().Pagination().Limit = 1;
    t.table.Open();

    ASSERT_EQ(t.sent.size(), 1u);
    EXPECT_EQ(t.sent[0].Url, store_->baseUrl() + "/quelo");
    EXPECT_EQ(t.sent[0].Body,
              "{\"service\":\"open\",\"securitykey\":\"" + nemtortest::kKey +
                  "\",\"mycontent\":\"\",\"sql\":\"Select SEQ, NAME\r\nFrom NM_ITEMS where DOC = :doc and NAME <> "
                  "'12:30' /* :no */ -- :nor\r\nand NAME <> :other order by SEQ\r\n\",\"params\":[{\"data_type\":"
                  "\"ftUnknown\",\"name\":\"doc\",\"param_type\":\"ptInput\",\"value\":\"7\"},{\"data_type\":"
                  "\"ftUnknown\",\"name\":\"other\",\"param_type\":\"ptInput\",\"value\":\"\"}],\"paginated\":true,"
                  "\"currentpage\":1,\"limit\":1}");
    // Both items of document 7 match, as neither name is '12:30' or empty, so the single row comes
    // from Limit = 1 and is the first by SEQ.
    ASSERT_EQ(t.table.RecordCount(), 1u);
    EXPECT_EQ(t.table.value("NAME").asText(), "um");

    // The default text of the console, with paging off and no parameters.
    RecordingTable d(store_->baseUrl());
    d.table.VqBase().SQL().Add("Select *");
    d.table.VqBase().SQL().Add("From NM_SERIES");
    // With paging off the envelope still carries currentpage and limit, here the untouched values
    // 1 and 50; paginated alone turns false, and all five rows arrive.
    d.table.VqBase().Pagination().Active = false;
    d.table.Open();
    EXPECT_EQ(d.sent.at(0).Body, "{\"service\":\"open\",\"securitykey\":\"" + nemtortest::kKey +
                                     "\",\"mycontent\":\"\",\"sql\":\"Select *\r\nFrom NM_SERIES\r\n\","
                                     "\"params\":[],\"paginated\":false,\"currentpage\":1,\"limit\":50}");
    EXPECT_EQ(d.table.RecordCount(), 5u);

    RecordingTable e(store_->baseUrl());
    // Row 1 already holds 'n1', so the statement really runs on the server yet changes nothing for
    // the tests that share the store.
    e.Sql("update NM_SERIES set NAME = 'n1' where ID = 1");
    e.connection.MyContent = "console";
    e.table.ExecSQL();
    // An execsql envelope ends after params: it has none of the three paging keys that open sends.
    EXPECT_EQ(e.sent.at(0).Body, "{\"service\":\"execsql\",\"securitykey\":\"" + nemtortest::kKey +
                                     "\",\"mycontent\":\"console\",\"sql\":\"update NM_SERIES set NAME = 'n1' "
                                     "where ID = 1\r\n\",\"params\":[]}");
}

TEST_F(VqBaseTest, PagingForwardPastTheEndCostsTwoRequestsAndStays) {
    RecordingTable t(store_->baseUrl());
    t.Sql("select ID from NM_SERIES order by ID");
    auto& paging = t.table.VqBase().Pagination();
    // Two rows a page over five rows gives the pages 1-2, 3-4 and 5.
    paging.Limit = 2;
    paging.PreviousPage();  // closed: nothing
    t.table.Open();
    paging.PreviousPage();  // page 1: nothing
    // The one request is the Open; neither PreviousPage call added another.
    EXPECT_EQ(t.sent.size(), 1u);

    // What must hold after one NextPage. requests is the running total, with the Open counted in
    // it.
    struct Step {
        std::size_t requests;
        int page;
        std::size_t rows;
        std::int64_t firstId;
    };
    // The first move loads IDs 3 and 4, the second loads ID 5 alone. The third asks for page 4,
    // finds nothing and needs one more request to stand on page 3 again, so the total jumps from 3
    // to 5 while page, rows and first ID stay as they were.
    const Step steps[] = {{2, 2, 2, 3}, {3, 3, 1, 5}, {5, 3, 1, 5}};
    for (const Step& s : steps) {
        paging.NextPage();
        EXPECT_EQ(t.sent.size(), s.requests);
        EXPECT_EQ(paging.CurrentPage(), s.page);
        ASSERT_EQ(t.table.RecordCount(), s.rows);
        t.table.MoveTo(0);
        EXPECT_EQ(t.table.value("ID").toInt64(), s.firstId);
    }
    // Index 3 is the fourth request, the one that looked past the last page.
    EXPECT_NE(t.sent[3].Body.find("\"currentpage\":4"), std::string::npos);
    paging.PreviousPage();
    EXPECT_EQ(paging.CurrentPage(), 2);
    paging.Restart();
    EXPECT_EQ(paging.CurrentPage(), 1);
    // Five requests came before, and PreviousPage made the sixth to load page 2. Restart sets the
    // page back to 1 without sending.
    EXPECT_EQ(t.sent.size(), 6u);
}

// A written page is where the next open starts and where the moves count
// from; writing it reopens nothing.
TEST_F(VqBaseTest, CurrentPageIsWritableNeverBelowOneAndReopensNothing) {
    struct Row {
        std::int32_t from, value, expected;
    };
    // from is written first so that the two clamped cases start on page 4: a result of 1 then
    // shows that 0 and -2 were raised to 1, and not that the write was ignored.
    const Row rows[] = {{1, 3, 3}, {4, 0, 1}, {4, -2, 1}};
    for (const Row& row : rows) {
        // A table with no connection is enough, because writing the page touches no server.
        Vq::TVqMemTable table;
        auto& paging = table.VqBase().Pagination();
        paging.SetCurrentPage(row.from);
        paging.SetCurrentPage(row.value);
        EXPECT_EQ(paging.CurrentPage(), row.expected) << row.from << " then " << row.value;
    }

    RecordingTable t(store_->baseUrl());
    t.Sql("select NAME from NM_SERIES order by ID");
    auto& paging = t.table.VqBase().Pagination();
    paging.Limit = 1;
    paging.SetCurrentPage(3);
    t.table.Open();
    ASSERT_EQ(t.sent.size(), 1u);
    // The comma in the searched text keeps a page such as 30 from matching.
    EXPECT_NE(t.sent[0].Body.find("\"currentpage\":3,"), std::string::npos) << t.sent[0].Body;
    EXPECT_EQ(t.table.value("NAME").asText(), "n3");
    // The open table still shows n3 from page 3. PreviousPage then counts from the written 5, not
    // from the page on screen, and so loads page 4, which is n4.
    paging.SetCurrentPage(5);
    EXPECT_EQ(t.sent.size(), 1u);
    EXPECT_EQ(t.table.value("NAME").asText(), "n3");
    paging.PreviousPage();
    EXPECT_EQ(t.table.value("NAME").asText(), "n4");
}

// Other lines replace the text: the open table closes without a request, and
// a parameter named as one of its fields takes that field's type.
TEST_F(VqBaseTest, SetSQLClosesTheTableAndTypesParametersFromItsFields) {
    RecordingTable t(store_->baseUrl());
    t.Sql("select * from NM_ITEMS where DOC = 7 order by SEQ");
    t.table.Open();
    ASSERT_TRUE(t.table.Active());

    Vq::TVqSQLStrings lines;
    lines.Add("select * from NM_ITEMS");
    // :Seq differs in case from the field SEQ and must still take its type; other matches no field
    // and stays ftUnknown.
    lines.Add("where DOC = :doc and SEQ = :Seq and NAME <> :other");
    t.table.VqBase().SetSQL(lines);
    EXPECT_FALSE(t.table.Active());
    EXPECT_EQ(t.sent.size(), 1u);
    EXPECT_EQ(t.table.VqBase().SQL().Text(), lines.Text());
    ASSERT_EQ(t.table.Params().Count(), 3u);
    const std::pair<const char*, db::FieldKind> kinds[] = {
        {"doc", db::FieldKind::ftInteger}, {"Seq", db::FieldKind::ftInteger}, {"other", db::FieldKind::ftUnknown}};
    for (const auto& [name, kind] : kinds)
        EXPECT_EQ(db::fieldKindName(t.table.ParamByName(name).DataType), std::string(db::fieldKindName(kind))) << name;

    // Typed, the parameters travel as their kind.
    t.table.ParamByName("doc").Set(db::Value(std::int32_t{7}));
    t.table.ParamByName("Seq").Set(db::Value(std::int32_t{2}));
    t.table.ParamByName("other").Set(db::Value("x"));
    t.table.Open();
    ASSERT_EQ(t.sent.size(), 2u);
    // As doc is now ftInteger, its value goes out as a bare 7, where the untyped parameter of the
    // first test went out as "7".
    EXPECT_NE(t.sent[1].Body.find("{\"data_type\":\"ftInteger\",\"name\":\"doc\",\"param_type\":\"ptInput\","
                                  "\"value\":7}"),
              std::string::npos)
        << t.sent[1].Body;
    ASSERT_EQ(t.table.RecordCount(), 1u);
    EXPECT_EQ(t.table.value("NAME").asText(), "dois");
}

TEST_F(VqBaseTest, ErrorTextsAndTheTableStaysClosed) {
    const std::string url = store_->baseUrl();
    // One way to make Open fail. setup spoils a table that would otherwise open, and requests
    // tells a refusal made before sending (0) from a failure after the Poster was called (1).
    struct Case {
        const char* name;
        std::function<void(RecordingTable&)> setup;
        std::string message;
        std::size_t requests;
    };
    const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort());
    const Case cases[] = {
        {"connection removed", [](RecordingTable& t) { t.table.Notification(&t.connection); },
         "VqConnection not defined!", 0},
        {"empty base URL", [](RecordingTable& t) { t.connection.BaseURL = "  "; },
         "VqConnection/BaseUrl not defined!", 0},
        {"handler empties base URL",
         [](RecordingTable& t) { t.connection.BeforeConnect = [](Vq::TVqConnection& c) { c.BaseURL.clear(); }; },
         "VqConnection/BaseUrl not defined!", 0},
        {"empty resource", [](RecordingTable& t) { t.connection.Resource = ""; },
         "VqConnection Resource name not defined!", 0},
        {"empty SQL", [](RecordingTable& t) { t.Sql(" \r\n \n"); }, "SQL not defined!", 0},
        {"quote in SQL", [](RecordingTable& t) { t.Sql("select \"ID\" from NM_SERIES"); },
         "SQL with a double quote (\") or a backslash (\\) cannot be sent to the server! "
         "Write texts between single quotes ('text'); a backslash cannot be sent at all.",
         0},
        {"wrong key", [](RecordingTable& t) { t.connection.SecurityKey = "outra"; },
         "VqServer Error -> Not authorized!", 1},
        // The server's texts read as the database wrote them: line breaks,
        // quotes and accents, not their JSON escapes.
        {"bad SQL", [](RecordingTable& t) { t.Sql("select * from NO_SUCH_TABLE"); },
         "VqServer Error -> Dynamic SQL Error\nSQL error code = -204\nTable unknown\nNO_SUCH_TABLE\n"
         "At line 1, column 15",
         1},
        {"conversion error in a block",
         [](RecordingTable& t) {
             // C3 A3 are the UTF-8 bytes of the accented letter, and the expected message holds
             // the same two, so the accent must survive the way to the server and back.
             t.Sql("execute block returns (N integer) as begin N = cast('P\xC3\xA3o' as integer); suspend; end");
         },
         "VqServer Error -> conversion error from string \"P\xC3\xA3o\"\nAt block line: 1, col: 44", 1},
        {"closed port", [closed](RecordingTable& t) { t.connection.BaseURL = closed; },
         "Uma conexão com o servidor não pôde ser estabelecida!", 1},
        {"TLS refused by a plain HTTP server",
         [url](RecordingTable& t) { t.connection.BaseURL = "https" + url.substr(4); },
         "Uma conexão com o servidor não pôde ser estabelecida!", 1},
        {"only http and https", [](RecordingTable& t) { t.connection.BaseURL = "file:///etc"; },
         "Uma conexão com o servidor não pôde ser estabelecida!", 1},
        {"401 from a guarded route", [](RecordingTable& t) { t.connection.Resource = "produtos"; },
         "Response Error Status Code -> 401", 1},
        {"200 that is not JSON", [](RecordingTable& t) { t.connection.Resource = "mctexto"; },
         "JSON Response invalid!", 1},
        // Only a damaged answer fails while its rows load: the first row must
        // not be left on screen as if it were the whole answer.
        {"second row unreadable",
         [](RecordingTable& t) {
             // Replacing the Poster also replaces its recording, so this one has to push the
             // request into sent itself or the count would be 0.
             t.table.VqBase().Poster = [&t](const Vq::THttpRequest& r) {
                 t.sent.push_back(r);
                 return Vq::THttpResponse{200,
                                          "{\"success\":true,\"fielddefs\":[{\"field_name\":\"N\",\"required\":false,"
                                          "\"data_type\":\"ftInteger\",\"precision\":0,\"size\":0}],"
                                          "\"data\":[{\"n\":1},{\"n\":\"x\"}]}"};
             };
         },
         "'x' is not a valid integer value", 1},
        {"every escape decoded once",
         [](RecordingTable& t) {
             t.table.VqBase().Poster = [&t](const Vq::THttpRequest& r) {
                 t.sent.push_back(r);
                 return Vq::THttpResponse{200,
                                          "{\"success\":false,\"message\":\"a\\\\n \\\"b\\\" \\u00E7\\u00E3o"
                                          "\\r\\n\\tc \\/ \\uD83D\\uDE00\"}"};
             };
         },
         "a\\n \"b\" \xC3\xA7\xC3\xA3o\r\n\tc / \xF0\x9F\x98\x80", 1},
        // A text that is not an escaped one is shown as it came, not as
        // an error about its escapes.
        {"undecodable message as sent",
         [](RecordingTable& t) {
             t.table.VqBase().Poster = [&t](const Vq::THttpRequest& r) {
                 t.sent.push_back(r);
                 return Vq::THttpResponse{200, "{\"success\":false,\"message\":\"C:\\\\users\\\\x \\uZZ\"}"};
             };
         },
         "C:\\\\users\\\\x \\uZZ", 1},
        {"answer without success", [](RecordingTable& t) {
             t.table.VqBase().Poster = [&t](const Vq::THttpRequest& r) {
                 t.sent.push_back(r);
                 // Without a success member the answer counts as a refusal, and the absent message
                 // reads as "null".
                 return Vq::THttpResponse{200, " {} "};
             };
         }, "null", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new table for each case, so that a changed key, address or Poster does not carry over
        // to the next one.
        RecordingTable t(url);
        t.Sql("select ID from NM_SERIES");
        c.setup(t);
        // MessageOf gives "" when nothing is thrown, and no case expects that, so an Open that
        // succeeds fails the comparison.
        const std::string message = MessageOf([&] { t.table.Open(); });
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(t.sent.size(), c.requests);
        EXPECT_FALSE(t.table.Active());
        EXPECT_EQ(message.find(nemtortest::kKey), std::string::npos);
    }
}

TEST_F(VqBaseTest, AddressIsLowerCasedAndAHandlerMayFillIt) {
    // The base address starts empty and Open still works, so BeforeConnect has to run before the
    // check for an empty address.
    RecordingTable t("");
    const std::string url = store_->baseUrl();
    t.connection.BeforeConnect = [url](Vq::TVqConnection& c) { c.BaseURL = "HTTP://127.0.0.1" + url.substr(16); };
    t.connection.Resource = "Quelo";
    t.Sql("select ID from NM_SERIES");
    t.table.Open();
    EXPECT_EQ(t.sent.at(0).Url, url + "/quelo");
    EXPECT_EQ(t.table.RecordCount(), 5u);
}

TEST(VqBase, AboutIsTheClientVersion) {
    Vq::TVqConnection connection;
    Vq::TVqMemTable table;
    const std::pair<const char*, std::string> lines[] = {
        {"GetClientVersion", Vq::GetClientVersion()},
        {"connection About", connection.About()},
        {"connection GetAbout", connection.GetAbout()},
        {"engine About", table.VqBase().About()},
    };
    for (const auto& [who, line] : lines) EXPECT_EQ(line, "Version 1.1.1") << who;
}

TEST(VqBase, DecodePrimaryKey) {
    // Filled beforehand to show that the call replaces the contents and does not append.
    std::vector<std::string> keys{"stale"};
    // Names are split at commas, trimmed, and the empty one between two commas is dropped. ID and
    // Nome come back in lower case, while _Cod and the name starting with an accented capital,
    // neither of which begins with a plain letter, keep theirs.
    Vq::TVqBase::DecodePrimaryKey(" ID , Nome,, _Cod , 1x ,\xC3\x87od", keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "nome", "_Cod", "1x", "\xC3\x87od"}));
}

}  // namespace
