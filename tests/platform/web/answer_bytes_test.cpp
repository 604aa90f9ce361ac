// The answers written by hand must be byte for byte what Beast's serializer
// writes for the same response, for every version, connection choice and
// method the server meets.
#include "platform/web/answer_bytes.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The recipe is a function, not a finished response, so that every run can apply it to fresh
// objects.
struct Case {
  const char* name;
  std::function<void(web::Response&)> build;  // as a handler and the pipeline leave it
};

const Case kCases[] = {
    {"text", [](web::Response& r) { r.status(404).send("Not Found").contentType(web::kPlainText); }},
    {"json", [](web::Response& r) { r.json(boost::json::object{{"id", 1}, {"nome", "P\xC3\xA3o"}}); }},
    {"json error", [](web::Response& r) { r.status(500).json(boost::json::object{{"error", "falhou"}}); }},
    {"empty", [](web::Response& r) { r.send(""); }},
    {"created", [](web::Response& r) { r.status(201).json(boost::json::object{{"id", 7}}); }},
    {"unauthorized", [](web::Response& r) { r.status(401).send("Unauthorized"); }},
    {"bytes", [](web::Response& r) {
       // The length is given because the content starts with NUL; its CRLF must pass through as
       // body data.
       r.stream(std::string("\x00\x01\xFF\r\n", 5));
       r.setHeader("Content-Disposition", "attachment; filename=\"a.pdf\"");
     }},
    {"pipeline headers", [](web::Response& r) {
       r.json(boost::json::array{1, 2, 3});
       r.setHeader("Access-Control-Allow-Origin", "*");
       r.setHeader("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, PATCH, HEAD, OPTIONS");
       r.setHeader("ETag", "\"5d41402abc4b2a76b9719d911017c592\"");
       r.setHeader("Content-Encoding", "deflate");
       r.setHeader("Vary", "Accept-Encoding");
     }},
    {"header text with line breaks", [](web::Response& r) {
       r.send("x");
       // Written out raw, this break would end the header and begin a Set-Cookie line of its own;
       // the row demands that both writers treat breaks in values and names alike.
       r.setHeader("X-Nome", "a\r\nSet-Cookie: b");
       r.setHeader("X-\nQuebra", "c");
     }},
    {"own content type", [](web::Response& r) { r.send("<p>oi</p>").contentType("text/html"); }},
};

// Ten recipes times two versions, two connection choices and two methods give 80 comparisons; the
// trace names the one that failed.
TEST(AnswerBytes, DirectAnswerIsWhatBeastWrites) {
  for (const Case& c : kCases) {
    // Beast numbers versions as major times ten plus minor, so 11 is HTTP/1.1.
    for (const unsigned version : {10u, 11u}) {
      for (const bool keepAlive : {true, false}) {
        for (const bool head : {false, true}) {
          SCOPED_TRACE(std::string(c.name) + " HTTP/" + (version == 10 ? "1.0" : "1.1") +
                       (keepAlive ? " keep-alive" : " close") + (head ? " HEAD" : " GET"));
          // Separate responses, so nothing one writer does to its own can reach the other.
          web::Response byHand, byBeast;
          c.build(byHand);
          c.build(byBeast);
          const auto direct = web::directAnswer(byHand, version, keepAlive, head);
          // Ends the test when there is no direct answer, since the comparison below dereferences
          // it; a new row must therefore be one that directAnswer takes on.
          ASSERT_TRUE(direct.has_value());
          const auto serialized = web::serializedAnswer(byBeast, version, keepAlive, head);
          EXPECT_EQ(*direct, serialized.bytes);
          EXPECT_EQ(serialized.keepAlive, keepAlive);
        }
      }
    }
  }
}

}  // namespace
