#include "platform/service/ini_file.h"

#include <ini.h>

#include <cstdio>
#include <cstring>

#include "platform/text/casing.h"
#include "platform/text/convert.h"

namespace service {

namespace {

// Windows keeps everything after "=" as the value, while this build of inih
// cuts it at " ;" (an inline comment): a password holding " ;" would be read
// short. Semicolons after the first character that is not blank are hidden from
// the parser and given back in the handler; a line starting with ";" stays a
// comment.
constexpr char kHiddenSemicolon = '\x1F';

char* readLine(char* str, int num, void* stream) {
    char* line = std::fgets(str, num, static_cast<FILE*>(stream));
    if (!line) return nullptr;
    char* p = line;
    if (std::strncmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;  // the first line may carry a BOM
    while (*p == ' ' || *p == '\t') ++p;
    if (*p) ++p;
    for (; *p; ++p)
        if (*p == ';') *p = kHiddenSemicolon;
    return line;
}

std::string restore(const char* s) {
    std::string out(s);
    for (char& c : out)
        if (c == kHiddenSemicolon) c = ';';
    return out;
}

}  // namespace

int iniHandler(void* user, const char* section, const char* name, const char* value) {
    auto* self = static_cast<IniFile*>(user);
    const std::string restored = restore(value);
    std::string_view v(restored);
    // GetPrivateProfileString drops one pair of enclosing quotes.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    self->values_.emplace(IniFile::fold(restore(section), restore(name)), std::string(v));  // first one wins
    return 1;
}

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) {
    std::error_code ec;
    exists_ = std::filesystem::is_regular_file(path_, ec);
    if (!exists_) return;
    if (FILE* f = std::fopen(path_.c_str(), "rb")) {
        ini_parse_stream(&readLine, f, &iniHandler, this);
        std::fclose(f);
    }
}

std::string IniFile::fold(std::string_view section, std::string_view key) {
    return text::asciiLower(section) + '\n' + text::asciiLower(key);
}

std::string IniFile::readString(std::string_view section, std::string_view key, std::string_view def) const {
    auto it = values_.find(fold(section, key));
    return it == values_.end() ? std::string(def) : it->second;
}

int IniFile::readInteger(std::string_view section, std::string_view key, int def) const {
    auto it = values_.find(fold(section, key));
    if (it == values_.end()) return def;
    return text::toInt32Def(it->second, def);
}

}  // namespace service
