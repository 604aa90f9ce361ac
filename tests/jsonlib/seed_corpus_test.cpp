// The fuzz target's agreements, checked in every build: each text of the
// seed corpus, every prefix of it (a text cut short, as a dropped connection
// leaves it) and every text one byte shorter, read in one pass and by
// cutting, by cutting with and without the table of where units close, and
// checked keeping nothing against read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "fuzz/jsonlib/agreement.h"

namespace {

using namespace jsonlib;

std::set<std::string> Corpus() {
  std::set<std::string> texts;
  for (const auto& entry : std::filesystem::directory_iterator(JSONLIB_FUZZ_SEEDS)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string seed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (std::size_t i = 0; i <= seed.size(); ++i) texts.insert(seed.substr(0, i));
    for (std::size_t i = 0; i < seed.size(); ++i) texts.insert(seed.substr(0, i) + seed.substr(i + 1));
  }
  return texts;
}

TEST(RJSONSeedCorpus, ReadingsAgree) {
  const std::set<std::string> texts = Corpus();
  ASSERT_GT(texts.size(), 100u) << "no seeds in " << JSONLIB_FUZZ_SEEDS;
  int readWhole = 0;
  for (const auto& text : texts) {
    for (const auto* dialect : {&TRJSONDialect::Server(), &TRJSONDialect::Client()}) {
      ASSERT_EQ(agreement::OnePassDisagreement(text, *dialect), "") << text;
      ASSERT_EQ(agreement::TableDisagreement(text, *dialect), "") << text;
      ASSERT_EQ(agreement::CheckDisagreement(text, *dialect), "") << text;
    }
    // Each line of the outcomes is one kind of node; one read without a failure starts with "|".
    readWhole += ("\n" + agreement::Outcomes(text, TRJSONDialect::Server())).find("\n|") != std::string::npos;
  }
  EXPECT_GT(readWhole, 5);  // not every case a failure
}

// A mode holds for its scope only, and nested modes give back the outer one.
TEST(RJSONSeedCorpus, ReaderModeIsScoped) {
  using internal::ReaderMode;
  EXPECT_TRUE(ReaderMode::OnePass());
  EXPECT_EQ(ReaderMode::UnitEndsFrom(), internal::kUnitEndsFrom);
  {
    const ReaderMode outer({.onePass = false, .unitEndsFrom = 0});
    {
      const ReaderMode inner({.onePass = true, .unitEndsFrom = 7});
      EXPECT_TRUE(ReaderMode::OnePass());
      EXPECT_EQ(ReaderMode::UnitEndsFrom(), 7u);
    }
    EXPECT_FALSE(ReaderMode::OnePass());
    EXPECT_EQ(ReaderMode::UnitEndsFrom(), 0u);
  }
  EXPECT_TRUE(ReaderMode::OnePass());
  EXPECT_EQ(ReaderMode::UnitEndsFrom(), internal::kUnitEndsFrom);
}

}  // namespace
