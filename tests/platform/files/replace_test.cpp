// Replacing a file in one step, flushed or not: the contents arrive whole,
// a failure names its step and errno, a source's own failure passes through,
// and nothing temporary stays behind. A new file under a name that is taken
// takes the next free one and replaces nothing, however many writers race.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/replace.h"
#include "tests/support/files.h"
#include "tests/support/store_db.h"
#include "tests/support/threads.h"

namespace {

namespace fs = std::filesystem;

// Lists every entry of the folder, so comparing with an exact set catches a leftover temporary
// file as well as a missing one.
std::set<std::string> names(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

// A type of its own shows that the source's exception arrives unchanged, not wrapped in a
// ReplaceError.
struct SourceFailed : std::runtime_error {
    SourceFailed() : std::runtime_error("source failed") {}
};

TEST(ReplaceFileInOneStep, EitherDurability) {
    // Both modes must give the same visible result; whether the data was flushed cannot be seen
    // from here.
    for (files::Durability d : {files::Durability::atomicOnly, files::Durability::durable}) {
        testsupport::TempDir dir("replace");
        const fs::path target = dir.path() / "a.txt";
        // The first call creates the target, the second replaces it with longer contents.
        files::replaceFile(target, "one", d);
        files::replaceFile(target, std::string(100000, 'x'), d);
        EXPECT_EQ(testsupport::readFile(target), std::string(100000, 'x'));

        // The source fills the whole buffer once and throws when asked again, so the failure comes
        // after part of the new contents has been handed over.
        int calls = 0;
        auto failing = [&calls](char* buf, std::size_t size) -> std::size_t {
            if (++calls > 1) throw SourceFailed();
            std::fill(buf, buf + size, 'n');
            return size;
        };
        EXPECT_THROW(files::replaceFile(target, failing, d), SourceFailed);
        // The target still has its 100000 bytes of 'x' and no 'n', and the unfinished copy is
        // gone.
        EXPECT_EQ(testsupport::readFile(target), std::string(100000, 'x'));
        EXPECT_EQ(names(dir.path()), (std::set<std::string>{"a.txt"}));

        // The folder "nada" does not exist, so making the temporary file is the step that fails.
        // rfind with position 0 tests that the message starts with that step's name.
        try {
            files::replaceFile(dir.path() / "nada" / "b.txt", "b", d);
            ADD_FAILURE() << "no exception";
        } catch (const files::ReplaceError& e) {
            EXPECT_EQ(e.code().value(), ENOENT);
            EXPECT_EQ(std::string(e.what()).rfind("mkstemp", 0), 0u) << e.what();
        }
    }
}

TEST(CreateFile, TakesTheNextFreeNameAndReplacesNothing) {
    for (files::Durability d : {files::Durability::atomicOnly, files::Durability::durable}) {
        testsupport::TempDir dir("create");
        // With "a" and "a_3" taken, the first new "a" becomes a_2 and the next must skip to a_4.
        // Numbering starts at 2, and "b", being free, gets no number.
        testsupport::writeFile(dir.path() / "a.txt", "old");
        testsupport::writeFile(dir.path() / "a_3.txt", "old 3");
        EXPECT_EQ(files::createFile(dir.path(), "b", ".txt", "first b", d), dir.path() / "b.txt");
        EXPECT_EQ(files::createFile(dir.path(), "a", ".txt", "two", d), dir.path() / "a_2.txt");
        EXPECT_EQ(files::createFile(dir.path(), "a", ".txt", "four", d), dir.path() / "a_4.txt");
        EXPECT_EQ(names(dir.path()), (std::set<std::string>{"a.txt", "a_2.txt", "a_3.txt", "a_4.txt", "b.txt"}));
        // Reading every file back shows that the old ones kept their contents, which the names
        // alone would not prove.
        for (const auto& [name, text] : std::vector<std::pair<const char*, const char*>>{
                 {"a.txt", "old"}, {"a_2.txt", "two"}, {"a_3.txt", "old 3"}, {"a_4.txt", "four"}, {"b.txt", "first b"}})
            EXPECT_EQ(testsupport::readFile(dir.path() / name), text) << name;

        // A missing folder is reported at once; it is neither created nor treated as a taken name.
        try {
            files::createFile(dir.path() / "nada", "c", ".txt", "c", d);
            ADD_FAILURE() << "no exception";
        } catch (const files::ReplaceError& e) {
            EXPECT_EQ(e.code().value(), ENOENT);
        }
    }
}

// Writers of one name at the same moment (threads here, processes alike:
// the kernel decides who gets a name) each keep a whole file of their own.
TEST(CreateFile, WritersOfOneNameEachKeepTheirFile) {
    testsupport::TempDir dir("create-race");
    // 8 writers with 25 files each must leave exactly 200 files.
    constexpr int kWriters = 8, kEach = 25;
    testsupport::TestThreads threads;
    for (int w = 0; w < kWriters; ++w)
        threads.spawn([&, w] {
            // The prefix "writer/index" makes each text unique, so a file can be traced to the
            // call that wrote it.
            for (int i = 0; i < kEach; ++i)
                files::createFile(dir.path(), "log", ".txt", std::to_string(w) + "/" + std::to_string(i) +
                                                                 std::string(4096, 'x'),
                                  files::Durability::atomicOnly);
        });
    threads.join();
    std::set<std::string> contents;
    // The set merges equal contents. 200 names with 200 different contents mean that no call
    // overwrote another's file and that no temporary file was left.
    for (const std::string& name : names(dir.path())) contents.insert(testsupport::readFile(dir.path() / name));
    EXPECT_EQ(names(dir.path()).size(), static_cast<std::size_t>(kWriters * kEach));
    EXPECT_EQ(contents.size(), static_cast<std::size_t>(kWriters * kEach));
    // The counts alone would accept a cut or mixed file; looking up each full text does not.
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(contents.count(std::to_string(w) + "/" + std::to_string(i) + std::string(4096, 'x')), 1u);
}

}  // namespace
