/*
 * Checks how service::IniFile turns a file's text into settings. The tests write a small ini text
 * through the fixture, or leave the file out, then compare what is read back with the text or with
 * the caller's default. The fixture makes a fresh temporary folder before each test and removes it
 * afterwards, so no file is shared between tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/service/ini_file.h"

namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the template has to be a writable array, not a
        // string literal.
        char tmpl[] = "/tmp/ini-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path write(const std::string& body) {
        fs::path p = dir_ / "ConfigAPI.ini";
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before the caller opens the path.
        std::ofstream(p, std::ios::binary) << body;
        return p;
    }
    fs::path dir_;
};

TEST_F(IniFileTest, MissingFileGivesDefaults) {
    service::IniFile ini(dir_ / "ConfigAPI.ini");
    EXPECT_FALSE(ini.exists());
    EXPECT_EQ(ini.readInteger("API", "dados", 9000), 9000);
    EXPECT_EQ(ini.readString("API", "banco", "C:\\Corvane Sistemas\\DADOS\\DADOS.GDB"),
              "C:\\Corvane Sistemas\\DADOS\\DADOS.GDB");
}

TEST_F(IniFileTest, ReadsKeysWithoutRegardToCase) {
    service::IniFile ini(write("\xEF\xBB\xBF; settings\n[api]\nDados = 9100\nbanco=/srv/dados/DADOS.GDB\n"
                               "usuario=\nsenha=\"abc def\"\n\n[Outra]\ndados=1\n"));
    ASSERT_TRUE(ini.exists());
    EXPECT_EQ(ini.readInteger("API", "dados", 0), 9100);
    EXPECT_EQ(ini.readInteger("Outra", "DADOS", 0), 1);
    EXPECT_EQ(ini.readString("API", "BANCO", "x"), "/srv/dados/DADOS.GDB");
    EXPECT_EQ(ini.readString("API", "usuario", "SYSDBA"), "");  // present but empty: not the default
    EXPECT_EQ(ini.readString("API", "senha", ""), "abc def");
    EXPECT_EQ(ini.readString("API", "segredo", "none"), "none");
}

TEST_F(IniFileTest, IntegerKeysFallBackToTheDefault) {
    // d has a fraction and e is beyond 32 bits (the largest value is 2147483647); both give the
    // default, not a shortened 12 or a wrapped number.
    service::IniFile ini(write("[API]\na=abc\nb=\nc=-12\nd=12.5\ne=99999999999\nf= 7 \n"));
    EXPECT_EQ(ini.readInteger("API", "a", 0), 0);
    EXPECT_EQ(ini.readInteger("API", "b", 0), 0);
    EXPECT_EQ(ini.readInteger("API", "c", 0), -12);
    EXPECT_EQ(ini.readInteger("API", "d", 0), 0);
    EXPECT_EQ(ini.readInteger("API", "e", 0), 0);
    EXPECT_EQ(ini.readInteger("API", "f", 0), 7);  // values are trimmed
    EXPECT_EQ(ini.readInteger("API", "missing", 5), 5);
}

TEST_F(IniFileTest, SemicolonsInsideValuesAreKept) {
    service::IniFile ini(write("; a comment\n[API]\n;segredo=commented\nsenha=abc ;def\nchavehash=x;y\n"));
    EXPECT_EQ(ini.readString("API", "senha", ""), "abc ;def");
    EXPECT_EQ(ini.readString("API", "chavehash", ""), "x;y");
    EXPECT_EQ(ini.readString("API", "segredo", "none"), "none");
    // Asking for the name with its semicolon shows that the line was dropped as a comment, not
    // stored under an odd key.
    EXPECT_EQ(ini.readString("API", ";segredo", "none"), "none");
}

TEST_F(IniFileTest, FirstOccurrenceOfAKeyWins) {
    service::IniFile ini(write("[API]\ndados=9001\nDADOS=9002\n[API]\ndados=9003\n"));
    EXPECT_EQ(ini.readInteger("API", "dados", 0), 9001);
}

}  // namespace
