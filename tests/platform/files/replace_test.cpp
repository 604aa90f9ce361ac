// Replacing a file in one step, flushed or not: the contents arrive whole,
// a failure names its step and errno, a source's own failure passes through,
// and nothing temporary stays behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include "platform/files/replace.h"
#include "tests/support/files.h"
#include "tests/support/store_db.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> names(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

struct SourceFailed : std::runtime_error {
    SourceFailed() : std::runtime_error("source failed") {}
};

TEST(ReplaceFileInOneStep, EitherDurability) {
    for (files::Durability d : {files::Durability::atomicOnly, files::Durability::durable}) {
        testsupport::TempDir dir("replace");
        const fs::path target = dir.path() / "a.txt";
        files::replaceFile(target, "one", d);
        files::replaceFile(target, std::string(100000, 'x'), d);
        EXPECT_EQ(testsupport::readFile(target), std::string(100000, 'x'));

        int calls = 0;
        auto failing = [&calls](char* buf, std::size_t size) -> std::size_t {
            if (++calls > 1) throw SourceFailed();
            std::fill(buf, buf + size, 'n');
            return size;
        };
        EXPECT_THROW(files::replaceFile(target, failing, d), SourceFailed);
        EXPECT_EQ(testsupport::readFile(target), std::string(100000, 'x'));
        EXPECT_EQ(names(dir.path()), (std::set<std::string>{"a.txt"}));

        try {
            files::replaceFile(dir.path() / "nada" / "b.txt", "b", d);
            ADD_FAILURE() << "no exception";
        } catch (const files::ReplaceError& e) {
            EXPECT_EQ(e.code().value(), ENOENT);
            EXPECT_EQ(std::string(e.what()).rfind("mkstemp", 0), 0u) << e.what();
        }
    }
}

}  // namespace
