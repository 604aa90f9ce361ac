// Replacing a file through a temporary one: the old file survives a write
// that fails half-way, keeps its permissions when replaced, and no
// temporary file is left behind either way.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tests/support/files.h"
#include "kalvex/files/replace_file.h"
#include "tests/support/store_db.h"

namespace {

using testsupport::readFile;

namespace fs = std::filesystem;

std::set<std::string> names(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

TEST(ReplaceFile, NewFileReplacedFileAndFailedWrite) {
    testsupport::TempDir dir("replace-file");
    const fs::path target = dir.path() / "app.exe";

    Uploads::ReplaceFile(target, "v1");
    EXPECT_EQ(readFile(target), "v1");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0644));

    ::chmod(target.c_str(), 0755);
    Uploads::ReplaceFile(target, std::string(200000, 'x'));
    EXPECT_EQ(readFile(target), std::string(200000, 'x'));
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0755));

    // The longest name the folder takes is written like any other.
    const fs::path longest = dir.path() / (std::string(251, 'n') + ".txt");
    Uploads::ReplaceFile(longest, "long");
    EXPECT_EQ(readFile(longest), "long");
    fs::remove(longest);

    // A source that fails after some bytes (a body cut short, a full disk).
    int calls = 0;
    auto failing = [&calls](char* buf, std::size_t size) -> std::size_t {
        if (++calls > 2) throw std::runtime_error("connection lost");
        std::fill(buf, buf + size, 'n');
        return size;
    };
    EXPECT_THROW(Uploads::ReplaceFile(target, failing), std::runtime_error);
    EXPECT_EQ(readFile(target), std::string(200000, 'x'));
    EXPECT_EQ(names(dir.path()), (std::set<std::string>{"app.exe"}));

    // A folder that does not exist: the message names the file.
    try {
        Uploads::ReplaceFile(dir.path() / "nada" / "x.bin", "x");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"" + (dir.path() / "nada" / "x.bin").string() + "\". ", 0), 0u)
            << e.what();
    }
}

}  // namespace
