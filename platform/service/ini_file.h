#pragma once
// Settings files read the way the Windows services read "ConfigAPI.ini":
// sections and keys compared without regard to case, the first occurrence of a
// key wins, values trimmed and a pair of surrounding quotes dropped; a missing
// key gives the caller's default, an integer key that does not read as one too.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace service {

class IniFile {
public:
    // Reads the whole file at once; a missing or unreadable file behaves as an
    // empty one (exists() tells them apart).
    explicit IniFile(std::filesystem::path path);

    const std::filesystem::path& path() const { return path_; }
    bool exists() const { return exists_; }

    // The key's text when present (also when empty), else `def`.
    std::string readString(std::string_view section, std::string_view key, std::string_view def) const;
    // The key's text as a decimal integer (optional sign), else `def`.
    int readInteger(std::string_view section, std::string_view key, int def) const;

private:
    static std::string fold(std::string_view section, std::string_view key);

    std::filesystem::path path_;
    bool exists_ = false;
    std::map<std::string, std::string> values_;  // "section\nkey", both lower-cased
    friend int iniHandler(void*, const char*, const char*, const char*);
};

}  // namespace service
