#pragma once
// The console's own settings: the remote-data security key (kalvex's
// `segredo`) and the base URL the window starts with. They come from
// "ConfigAPI.ini" beside the executable, section [API], keys `segredo` and
// `baseurl`; the environment variable NEMTOR_SECURITY_KEY, when set and not
// empty, takes precedence over the file's key. There is no built-in key, and
// the key is never shown, logged or written.
#include <filesystem>
#include <string>

namespace Console {

inline constexpr const char* kDefaultBaseURL = "http://localhost:9000";

struct TConsoleSettings {
    std::string SecurityKey;
    std::string BaseURL = kDefaultBaseURL;
};

// From "ConfigAPI.ini" in `folder` (a missing file gives the defaults).
TConsoleSettings LoadConsoleSettings(const std::filesystem::path& folder);

}  // namespace Console
