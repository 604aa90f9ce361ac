// Form bodies read from a body file block by block give the same fields as
// the same bodies read in memory, wherever the blocks cut them.
#include "platform/web/multipart.h"
#include "platform/web/request.h"
#include "platform/web/spooled_body.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Everything a handler can learn of a field, its bytes read through reader().
std::string describe(const std::vector<web::FormField>& fields) {
  std::string out;
  for (const auto& f : fields) {
    std::string bytes;
    const auto read = f.reader();
    char piece[5];  // small pieces: reads that stop inside a part
    while (const std::size_t n = read(piece, sizeof piece)) bytes.append(piece, n);
    out += "[" + f.name + "|" + f.fileName + "|" + (f.hasFileName ? "f" : "-") + "|" + f.contentType + "|" +
           std::to_string(f.size()) + "|" + bytes + "]";
  }
  return out;
}

std::shared_ptr<web::SpooledBody> spooled(const std::string& body) {
  auto file = web::SpooledBody::create();
  EXPECT_TRUE(file && file->append(body));
  return file;
}

std::string part(const std::string& disposition, const std::string& content, const std::string& more = "") {
  return "--XyZ\r\nContent-Disposition: form-data; " + disposition + "\r\n" + more + "\r\n" + content + "\r\n";
}

TEST(Multipart, FileAndMemoryGiveTheSameFields) {
  std::string big;
  for (int i = 0; big.size() < 200000; ++i) big += "\r\n-\r\n--XyQ" + std::to_string(i) + "\r\n--Xy\0Z"s;
  struct Case {
    const char* name;
    std::string body;
    std::size_t fields;
  };
  const Case cases[] = {
      {"plain and file parts",
       part("name=\"x-name\"", "foto.jpg") +
           part("name=\"x-file\"; filename=\"c:\\\\t\\\\f.bin\"", "a\0b"s, "Content-Type: application/octet-stream\r\n") +
           "--XyZ--\r\n",
       2},
      {"preamble and epilogue", "preamble\r\n--XyZ-not\r\n" + part("name=\"a\"", "1") + "--XyZ--\r\nepilogue\r\n--XyZ\r\n", 1},
      {"line breaks and near-delimiters in content",
       part("name=\"a\"; filename=\"a\"", "\r\n\r\n--XyZ\r\n--Xy\r\nx--XyZ--\r\n") + "--XyZ--", 1},
      {"a longer boundary inside content ends the part", part("name=\"a\"", "1\r\n--XyZW tail") + "--XyZ--", 1},
      {"empty parts and odd header lines",
       part("name=\"e\"", "") + part("name=\"g\"; filename*=UTF-8''na%C3%AFve.txt", "", "no colon here\r\nX-Other: 1\r\n") +
           "--XyZ   padding\r\n\r\n\r\n" + "--XyZ--",
       3},
      {"missing final delimiter: the last part is dropped", part("name=\"a\"", "1") + part("name=\"b\"", "2").substr(0, 50), 1},
      {"delimiter line and nothing after it", part("name=\"a\"", "1") + "--XyZ\r\n", 1},
      {"delimiter without its line end", part("name=\"a\"", "1") + "--XyZ", 1},
      {"delimiter not at a line start", "junk--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--XyZ--", 0},
      {"closing delimiter first", "--XyZ--\r\n" + part("name=\"a\"", "1"), 0},
      {"empty body", "", 0},
      {"content across many blocks", part("name=\"big\"; filename=\"b\"", big) + part("name=\"s\"", big.substr(0, 999)) + "--XyZ--", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto memory = web::parseMultipart(c.body, "XyZ");
    EXPECT_EQ(memory.size(), c.fields);
    const std::string expected = describe(memory);
    const auto file = spooled(c.body);
    for (const std::size_t block : {1, 2, 3, 5, 7, 8, 13, 64, 4096}) {
      SCOPED_TRACE("block of " + std::to_string(block));
      ASSERT_EQ(describe(web::parseMultipart(file, "XyZ", block)), expected);
    }
    // Through the request, as a handler sees it.
    web::Request req("POST", "/x");
    req.addHeader("Content-Type", "multipart/form-data; boundary=XyZ");
    req.setBodyFile(file);
    EXPECT_TRUE(req.body().empty());
    EXPECT_EQ(describe(req.formFields()), expected);
  }
}

// A body file holds its parts in memory only when they are small, carry no
// file name, and what is held stays small; the rest is read from the file.
TEST(Multipart, OnlySmallFieldsOfABodyFileAreCopied) {
  const std::string mib(web::kFormFieldInMemory, 'm');
  std::string body = part("name=\"file\"; filename=\"f\"", "tiny") + part("name=\"over\"", mib + "x");
  for (int i = 0; i < 5; ++i) body += part("name=\"m" + std::to_string(i) + "\"", mib);
  body += "--XyZ--";
  const auto fields = web::parseMultipart(spooled(body), "XyZ");
  ASSERT_EQ(fields.size(), 7u);
  std::string where;
  for (const auto& f : fields) where += f.inFile() ? 'F' : 'M';
  EXPECT_EQ(where, "FFMMMMF");  // four of 1 MiB fill the 4 MiB held
  EXPECT_EQ(fields[2].content, mib);
  EXPECT_TRUE(fields[1].content.empty());
  EXPECT_EQ(fields[1].size(), mib.size() + 1);
  for (const auto& f : web::parseMultipart(body, "XyZ")) EXPECT_FALSE(f.inFile());
}

TEST(Multipart, AFormReadFromAFileEndsAtAnOverlongHeaderLineOrTooManyParts) {
  const std::string body = part("name=\"a\"", "kept") +
                           part("name=\"b\"", "lost", "X-Long: " + std::string(web::kFormHeaderLine, 'h') + "\r\n") +
                           part("name=\"c\"", "lost") + "--XyZ--";
  const auto fields = web::parseMultipart(spooled(body), "XyZ");
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0].content, "kept");
  // So do parts beyond the most one form may have.
  std::string many;
  for (std::size_t i = 0; i < web::kFormParts + 5; ++i) many += part("name=\"p\"", "x");
  many += "--XyZ--";
  EXPECT_EQ(web::parseMultipart(spooled(many), "XyZ").size(), web::kFormParts);
  // A header line just within the limit is read as before.
  const std::string within = part("name=\"a\"", "kept", "X-Long: " + std::string(60000, 'h') + "\r\n") + "--XyZ--";
  EXPECT_EQ(describe(web::parseMultipart(spooled(within), "XyZ")), describe(web::parseMultipart(within, "XyZ")));
}

}  // namespace
