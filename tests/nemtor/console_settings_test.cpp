// The console's key and default address: the file beside the program, the
// environment's key before the file's, and no built-in key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "nemtor/console_settings.h"
#include "tests/support/store_db.h"

namespace {

TEST(ConsoleSettings, FileThenEnvironment) {
    unsetenv("NEMTOR_SECURITY_KEY");
    testsupport::TempDir dir("nemtor-settings");
    auto none = Console::LoadConsoleSettings(dir.path());
    EXPECT_EQ(none.SecurityKey, "");
    EXPECT_EQ(none.BaseURL, "http://localhost:9000");

    std::ofstream(dir.path() / "ConfigAPI.ini") << "[API]\nsegredo=do-arquivo\nbaseurl=http://loja:9100\n";
    auto file = Console::LoadConsoleSettings(dir.path());
    EXPECT_EQ(file.SecurityKey, "do-arquivo");
    EXPECT_EQ(file.BaseURL, "http://loja:9100");

    setenv("NEMTOR_SECURITY_KEY", "do-ambiente", 1);
    EXPECT_EQ(Console::LoadConsoleSettings(dir.path()).SecurityKey, "do-ambiente");
    setenv("NEMTOR_SECURITY_KEY", "", 1);
    EXPECT_EQ(Console::LoadConsoleSettings(dir.path()).SecurityKey, "do-arquivo");
    unsetenv("NEMTOR_SECURITY_KEY");
}

}  // namespace
