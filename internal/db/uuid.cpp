/*
 * Checks id texts by hand, with no database call: IsUUID walks the digits in pairs, one pair a
 * byte, while IsCanonicalUUID tests each position against one fixed layout.
 */
#include "internal/db/uuid.hpp"

namespace db {

namespace {

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool IsUUID(std::string_view s) {
  if (!s.empty() && s.front() == '{') {
    if (s.size() < 2 || s.back() != '}') return false;
    s = s.substr(1, s.size() - 2);
  }
  std::size_t i = 0;
  for (int byte = 0; byte < 16; ++byte) {
    if (i + 2 > s.size() || !IsHex(s[i]) || !IsHex(s[i + 1])) return false;
    i += 2;
    // A dash may follow the 2nd, 4th and so on to the 14th byte; one after the 16th stays unread
    // and fails the length test.
    if (byte % 2 == 1 && byte < 15 && i < s.size() && s[i] == '-') ++i;
  }
  return i == s.size();
}

bool IsCanonicalUUID(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = s[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace db
