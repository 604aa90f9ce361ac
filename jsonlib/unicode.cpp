// Letter lower-casing for names (UTF-8 itself is read and written by
// platform/text/utf8.h, which is inline: the library links nothing of
// platform/).
//
// Names are compared and lower-cased per letter. We carry our own small table
// (Latin, Greek, Cyrillic, Armenian, fullwidth Latin) so that the result never
// depends on the process locale.
#include <string>
#include <string_view>

#include "jsonlib/internal.h"

namespace jsonlib::internal {

char32_t LowerCodePoint(char32_t cp) {
  const auto in = [cp](char32_t a, char32_t b) { return cp >= a && cp <= b; };
  // Ranges where upper and lower case alternate: the upper one is at even
  // (or odd) positions and the lower one follows it.
  const auto pairEven = [cp]() { return (cp & 1) == 0 ? cp + 1 : cp; };
  const auto pairOdd = [cp]() { return (cp & 1) == 1 ? cp + 1 : cp; };
  if (cp < 0x80) return in('A', 'Z') ? cp + 0x20 : cp;
  if (in(0xC0, 0xDE)) return cp == 0xD7 ? cp : cp + 0x20;
  if (cp < 0x100) return cp;
  if (cp == 0x130) return 'i';
  if (in(0x100, 0x137)) return pairEven();
  if (in(0x139, 0x148)) return pairOdd();
  if (in(0x14A, 0x177)) return pairEven();
  if (cp == 0x178) return 0xFF;
  if (in(0x179, 0x17E)) return pairOdd();
  if (in(0x1CD, 0x1DC)) return pairOdd();
  if (in(0x1DE, 0x1EF)) return pairEven();
  if (in(0x1F8, 0x21F)) return pairEven();
  if (in(0x222, 0x233)) return pairEven();
  if (cp == 0x386) return 0x3AC;
  if (in(0x388, 0x38A)) return cp + 37;
  if (cp == 0x38C) return 0x3CC;
  if (in(0x38E, 0x38F)) return cp + 63;
  if (in(0x391, 0x3AB)) return cp == 0x3A2 ? cp : cp + 0x20;
  if (in(0x3D8, 0x3EF)) return pairEven();
  if (in(0x400, 0x40F)) return cp + 0x50;
  if (in(0x410, 0x42F)) return cp + 0x20;
  if (in(0x460, 0x481)) return pairEven();
  if (in(0x48A, 0x4BF)) return pairEven();
  if (cp == 0x4C0) return 0x4CF;
  if (in(0x4C1, 0x4CE)) return pairOdd();
  if (in(0x4D0, 0x52F)) return pairEven();
  if (in(0x531, 0x556)) return cp + 0x30;
  if (in(0x1E00, 0x1E95)) return pairEven();
  if (cp == 0x1E9E) return 0xDF;
  if (in(0x1EA0, 0x1EFF)) return pairEven();
  if (in(0xFF21, 0xFF3A)) return cp + 0x20;
  return cp;
}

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
    if (LowerCodePoint(pa) != LowerCodePoint(pb)) return false;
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
      internal::AppendUtf8(out, internal::LowerCodePoint(cp));
    }
  }
  return out;
}

}  // namespace jsonlib
