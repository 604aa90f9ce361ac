// What checking a text holds at its peak. A text that does not read is
// checked, by someone who has shown no right to have it read, to tell what
// is wrong with it: that must cost about the text's bytes, while reading it
// keeps a node of a hundred bytes or more for every few bytes of text. The
// program's allocations are counted here (this binary replaces the global
// operator new and delete), so the bound is on bytes held, not on time.
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "jsonlib/rjson.h"

namespace {

std::atomic<long long> gHeld{0};
std::atomic<long long> gPeak{0};

void Took(void* p) {
  const long long now = gHeld.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                        static_cast<long long>(malloc_usable_size(p));
  long long peak = gPeak.load();
  while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

// The replacements take from malloc and give back to free; the compiler,
// seeing free behind an operator delete, would take them for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  Took(p);
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  if (!p) return;
  gHeld.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

namespace {

using namespace jsonlib;

// The most held above what was held before, while f ran.
template <class F>
long long PeakDuring(F&& f) {
  const long long before = gHeld.load();
  gPeak.store(before);
  f();
  return gPeak.load() - before;
}

std::string Repeated(const std::string& piece, int times) {
  std::string out;
  out.reserve(piece.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(RJSONCheckReadable, HoldsAboutTheTextsBytesWhereReadingHoldsManyTimesThem) {
  constexpr int kEntries = 200000;
  struct Case {
    const char* name;
    std::string text;
    std::string failure;
  };
  const std::string unquoted = "<TRJSONUtils->\"TRJSONPair\" parse error: securitykey";
  const Case cases[] = {
      {"a long array, then an unquoted name",
       "{\"a\":[" + Repeated("1,", kEntries) + "1],securitykey:\"k\"}", unquoted},
      {"many pairs, then an unquoted name", "{" + Repeated("\"a\":1,", kEntries) + "securitykey:\"k\"}", unquoted},
      {"many small objects, then an unquoted name",
       "{\"a\":[" + Repeated("{\"x\":1},", kEntries) + "1],securitykey:\"k\"}", unquoted},
      {"a failure deep in the last of many objects",
       "{\"a\":[" + Repeated("{\"x\":[1]},", kEntries) + "{\"x\":[1,,2]}]}",
       "<TRJSONUtils->\"TRJSONValue\" parse error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string failure = "read";
    const long long peak = PeakDuring([&] {
      try {
        TRJSONObject::CheckReadable(c.text);
      } catch (const Error& e) {
        failure = e.what();
      }
    });
    EXPECT_EQ(failure, c.failure);
    // Every array or object of a large text has its place in a table of
    // where units close (8 bytes each, in vectors that grow by doubling):
    // 2.6 times the text at most here. Nodes kept would be 16 to 65 times.
    EXPECT_LT(peak, static_cast<long long>(c.text.size()) * 4) << "text of " << c.text.size() << " bytes";
  }
}

}  // namespace
