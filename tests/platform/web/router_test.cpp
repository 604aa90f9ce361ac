/*
 * Checks route matching and request parsing in memory, with no socket: a request is built by hand,
 * passed to the router's dispatch, and the response object is then inspected. The fixture
 * registers its routes before each test, and their handlers echo a tag and the captured
 * parameters, so one body shows both which route won and what it was given. The request tests at
 * the end use no router: they give a query string and a multipart body to a request and read back
 * what it decoded.
 */
#include "platform/web/router.h"

#include <gtest/gtest.h>

namespace {

// The returned handler holds its own copy of the name, so it can outlive this call. Parameters are
// appended in the order the request lists them: "/pedidos/9/itens/3" yields "item id_pedido=9
// id_item=3".
web::Handler tag(std::string name) {
  return [name](web::Request& req, web::Response& res) {
    std::string text = name;
    for (const auto& [k, v] : req.params()) text += " " + k + "=" + v;
    res.send(text);
  };
}

class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    r.get("/produtos", tag("list"));
    r.get("/produtos/:id", tag("one"));
    r.get("/pedidos/:id", tag("pedido"));
    r.get("/pedidos/:id_pedido/itens/:id_item", tag("item"));
    r.get("/comandamesa", tag("comandas"));
    r.get("/comandamesa/:id", tag("comanda"));
    r.get("/comandamesa/completa/:id", tag("completa"));
    // Registered for POST alone, beside the GET route "/comandamesa/:id": a GET of this path must
    // answer 405, not reach that route with id=lancacompleta.
    r.post("/comandamesa/lancacompleta", tag("lanca"));
    r.get("/grupoprodutos", tag("grupos"));
    r.post("/grupoprodutos", tag("novo grupo"));
  }
  web::Router r;
};

// The escapes in a target are decoded after it is split at the slashes: "/produtos/a%2Fb" is still
// two segments and gives id=a/b, where decoding first would make three segments and a 404.
TEST_F(RouterTest, MatchesLiteralFirstThenParametersInOrder) {
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"GET", "/produtos", 200, "list"},
      {"GET", "/produtos/", 200, "list"},
      {"GET", "/produtos/5", 200, "one id=5"},
      {"GET", "/produtos/a%20b?x=1", 200, "one id=a b"},
      {"GET", "/produtos/a%2Fb", 200, "one id=a/b"},
      {"GET", "/pedidos/9", 200, "pedido id=9"},
      {"GET", "/pedidos/9/itens/3", 200, "item id_pedido=9 id_item=3"},
      {"GET", "/comandamesa/8", 200, "comanda id=8"},
      {"GET", "/comandamesa/completa/7", 200, "completa id=7"},
      // a literal matched: no going back to ":id"
      {"GET", "/comandamesa/lancacompleta", 405, "Method Not Allowed"},
      {"GET", "/comandamesa/completa", 404, "Not Found"},
      {"POST", "/comandamesa/lancacompleta", 200, "lanca"},
      {"DELETE", "/grupoprodutos", 405, "Method Not Allowed"},
      {"GET", "/Produtos", 404, "Not Found"},
      {"GET", "/produtos/5/x", 404, "Not Found"},
      {"GET", "/", 404, "Not Found"},
  };
  for (const auto& c : cases) {
    web::Request req(c.method, c.target);
    web::Response res;
    r.dispatch(req, res);
    EXPECT_EQ(res.status(), c.status) << c.method << " " << c.target;
    EXPECT_EQ(res.body(), c.body) << c.method << " " << c.target;
    if (c.status != 200) {
      EXPECT_EQ(res.contentType(), "text/plain; charset=UTF-8");
    }
  }
}

TEST_F(RouterTest, ParamsByNameWithoutCase) {
  web::Request req("GET", "/pedidos/9/itens/3");
  web::Response res;
  r.dispatch(req, res);
  EXPECT_EQ(req.param("ID_PEDIDO"), "9");
  EXPECT_EQ(req.param("Id_Item"), "3");
  EXPECT_EQ(req.param("id"), "");
}

TEST_F(RouterTest, GuardRunsOnlyForItsRoute) {
  int guarded = 0;
  r.get("/refresh", tag("refresh"), {[&](web::Request&, web::Response& res, web::Next next) {
          ++guarded;
          // Refusing throws web::Stop, which leaves through dispatch with the 401 already set, so
          // next() is reached from the second request on.
          if (guarded == 1) web::refuse(res, 401, "no");
          next();
        }});
  web::Request first("GET", "/refresh");
  web::Response res1;
  EXPECT_THROW(r.dispatch(first, res1), web::Stop);
  EXPECT_EQ(res1.status(), 401);
  web::Request second("GET", "/refresh");
  web::Response res2;
  r.dispatch(second, res2);
  EXPECT_EQ(res2.body(), "refresh");
  web::Request other("GET", "/produtos");
  web::Response res3;
  r.dispatch(other, res3);
  EXPECT_EQ(guarded, 2);
}

TEST(RequestTest, QueryDecoding) {
  web::Request req("GET", "/x?a=1&b=x+y&c=%C3%A3%2B&A=up&d&e=&&bad=%zz&a=2");
  // The last of a repeated name wins (a=1, then a=2, gives "2"), while "A" is another name. A plus
  // sign is a space but %2B is a plus, the empty piece in "&&" adds nothing, and the malformed %zz
  // stays as written.
  const web::Query expected = {{"a", "2"}, {"b", "x y"}, {"c", "\xC3\xA3+"}, {"A", "up"},
                               {"d", ""},  {"e", ""},    {"bad", "%zz"}};
  EXPECT_EQ(req.query(), expected);
  EXPECT_EQ(req.path(), "/x");
  EXPECT_FALSE(req.queryValue("B"));
}

TEST(RequestTest, MultipartFields) {
  web::Request req("POST", "/enviararq");
  req.addHeader("Content-Type", "multipart/form-data; boundary=\"XyZ\"");
  // The length is explicit because the content holds a zero byte, where a plain literal would end
  // after "a". Its "--Xy" line is the delimiter "--XyZ" less one letter and must stay content.
  const std::string file("a\0b\r\n--Xy\r\n", 11);
  req.setBody("preamble\r\n--XyZ\r\nContent-Disposition: form-data; name=\"x-name\"\r\n\r\nfoto.jpg\r\n"
              "--XyZ\r\nContent-Disposition: form-data; name=\"x-file\"; filename=\"c:\\\\t\\\\f.bin\"\r\n"
              "Content-Type: application/octet-stream\r\n\r\n" + file + "\r\n--XyZ--\r\n");
  ASSERT_EQ(req.formFields().size(), 2u);
  EXPECT_EQ(req.formField("X-NAME")->content, "foto.jpg");
  EXPECT_FALSE(req.formField("x-name")->hasFileName);
  const auto* f = req.formField("x-file");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->content, file);
  EXPECT_EQ(f->fileName, "c:\\t\\f.bin");
  EXPECT_EQ(f->contentType, "application/octet-stream");
  EXPECT_EQ(req.formField("nada"), nullptr);
}

}  // namespace
