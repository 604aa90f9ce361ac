// Letter lower-casing for names (UTF-8 itself is read and written by
// platform/text/utf8.h, the letters by platform/text/lower_letters.h, both
// inline: the library links nothing of platform/).
//
// Names are compared and lower-cased per letter, by a table of our own so
// that the result never depends on the process locale.
#include <string>
#include <string_view>

#include "jsonlib/internal.h"
#include "platform/text/lower_letters.h"

namespace jsonlib::internal {

bool NamesMatch(std::string_view a, std::string_view b, bool asciiOnly) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const unsigned char ca = static_cast<unsigned char>(a[i]);
    const unsigned char cb = static_cast<unsigned char>(b[j]);
    if (asciiOnly || (ca < 0x80 && cb < 0x80)) {
      // Bytes: non-ASCII bytes compare as they are.
      const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 0x20 : c; };
      if (lower(ca) != lower(cb)) return false;
      ++i, ++j;
      continue;
    }
    const std::size_t si = i, sj = j;
    const char32_t pa = NextCodePoint(a, i);
    const char32_t pb = NextCodePoint(b, j);
    if (pa == 0xFFFD || pb == 0xFFFD) {
      // Broken sequences only match byte for byte.
      if (a.substr(si, i - si) != b.substr(sj, j - sj)) return false;
      continue;
    }
    if (::text::lowerLetter(pa) != ::text::lowerLetter(pb)) return false;
  }
  return i == a.size() && j == b.size();
}

}  // namespace jsonlib::internal

namespace jsonlib {

std::string TRJSONUtils::LowerCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
      ++i;
      continue;
    }
    const std::size_t start = i;
    const char32_t cp = internal::NextCodePoint(text, i);
    if (cp == 0xFFFD && !(i - start == 3 && text.substr(start, 3) == "\xEF\xBF\xBD")) {
      out.append(text.substr(start, i - start));  // keep broken bytes as they came
    } else {
      internal::AppendUtf8(out, ::text::lowerLetter(cp));
    }
  }
  return out;
}

}  // namespace jsonlib
