#include "lib/tmpl/escapers.hpp"

#include <fmt/format.h>

namespace tmpl {
namespace {

// What a value that cannot be made safe in its spot turns into.
constexpr std::string_view kFailsafe = "ZgotmplZ";

bool IsAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Writes the entity for & < > " ' and gives true, or gives false for any other byte.
bool AppendEntity(char c, std::string& out) {
  switch (c) {
    case '&':
      out += "&amp;";
      return true;
    case '<':
      out += "&lt;";
      return true;
    case '>':
      out += "&gt;";
      return true;
    case '"':
      out += "&#34;";
      return true;
    case '\'':
      out += "&#39;";
      return true;
    default:
      return false;
  }
}

void Html(std::string_view s, std::string& out) {
  for (char c : s) {
    if (AppendEntity(c, out)) continue;
    if (c == '\0') {
      out += "\uFFFD";
    } else {
      out.push_back(c);
    }
  }
}

// An unquoted attribute value ends at any space, and quotes, "=" and "`" are read
// differently by some parsers there, so all of them become references. An empty value
// would make the next attribute this one's value.
void AttrNospace(std::string_view s, std::string& out) {
  if (s.empty()) {
    out += kFailsafe;
    return;
  }
  for (char c : s) {
    if (AppendEntity(c, out)) continue;
    switch (c) {
      case '\0':
        out += "&#xfffd;";
        break;
      case ' ':
      case '\t':
      case '\n':
      case '\v':
      case '\f':
      case '\r':
      case '=':
      case '`':
        out += fmt::format("&#{};", static_cast<int>(c));
        break;
      default:
        out.push_back(c);
    }
  }
}

// A value at the start of a URL may bring its own scheme; only harmless ones pass.
void UrlFilter(std::string_view s, std::string& out) {
  size_t colon = s.find(':');
  if (colon != std::string_view::npos && s.substr(0, colon).find('/') == std::string_view::npos) {
    std::string scheme(s.substr(0, colon));
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https" && scheme != "mailto") {
      out += "#ZgotmplZ";
      return;
    }
  }
  out += s;
}

// Percent-encodes what may not stand in a URL. Normalising keeps the reserved characters
// and valid escapes, so a value can bring path and query structure; query escaping
// encodes everything but the unreserved characters. In a srcset list a comma would end the
// candidate, so `srcset` encodes it too.
void UrlProcess(std::string_view s, bool norm, std::string& out, bool srcset = false) {
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = s[i];
    if (c == ',' && srcset) {
      out += "%2c";
      continue;
    }
    switch (c) {
      case '!':
      case '#':
      case '$':
      case '&':
      case '*':
      case '+':
      case ',':
      case '/':
      case ':':
      case ';':
      case '=':
      case '?':
      case '@':
      case '[':
      case ']':
        if (norm) {
          out.push_back(c);
          continue;
        }
        break;
      case '-':
      case '.':
      case '_':
      case '~':
        out.push_back(c);
        continue;
      case '%':
        if (norm && i + 2 < s.size() && IsHex(s[i + 1]) && IsHex(s[i + 2])) {
          out.push_back(c);
          continue;
        }
        break;
      default:
        if (IsAlnum(c)) {
          out.push_back(c);
          continue;
        }
    }
    out += fmt::format("%{:02x}", c);
  }
}

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t Utf8Len(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = b(0);
  size_t n = c < 0x80                 ? 1
             : c >= 0xC2 && c <= 0xDF ? 2
             : c >= 0xE0 && c <= 0xEF ? 3
             : c >= 0xF0 && c <= 0xF4 ? 4
                                      : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
  }
  if ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) >= 0xA0) || (c == 0xF0 && b(1) < 0x90) ||
      (c == 0xF4 && b(1) >= 0x90)) {
    return 0;
  }
  return n;
}

// The inside of a JavaScript string literal: nothing in it can end the string, the
// script element or the attribute around it.
void JsStr(std::string_view s, std::string& out) {
  for (size_t i = 0; i < s.size();) {
    size_t n = Utf8Len(s, i);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (n == 3 && s.substr(i, 2) == "\xE2\x80" && (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
      out += s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 3;
      continue;
    }
    if (n > 1) {
      out += s.substr(i, n);
      i += n;
      continue;
    }
    char c = s[i++];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '<':
      case '>':
      case '&':
      case '\'':
      case '"':
      case '`':
        out += fmt::format("\\u{:04x}", static_cast<int>(c));
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{:04x}", static_cast<int>(c));
        } else {
          out.push_back(c);
        }
    }
  }
}

// A literal text inside a regular expression: string-escaped first (a backslash is
// doubled), then every operator character is quoted.
void JsRegexp(std::string_view s, std::string& out) {
  if (s.empty()) {
    out += "(?:)";
    return;
  }
  std::string str;
  JsStr(s, str);
  for (char c : str) {
    if (std::string_view("^$*+?.()|[]{}/-").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
}

// Only a conservative set passes: enough for colours, sizes and names, never a way out
// of a declaration, a string or a comment, nor url() or expression().
void Css(std::string_view s, std::string& out) {
  for (unsigned char c : s) {
    if (!IsAlnum(c) &&
        std::string_view(" #%.,-_").find(static_cast<char>(c)) == std::string_view::npos) {
      out += kFailsafe;
      return;
    }
  }
  out += s;
}

bool Scripted(const std::vector<Esc>& chain) {
  for (Esc e : chain) {
    if (e == Esc::kJsVal || e == Esc::kJsStr || e == Esc::kJsRegexp) return true;
  }
  return false;
}

}  // namespace

void AppendJsValue(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      out += "null";
      return;
    case Value::Kind::kBool:
      out += v.AsBool() ? "true" : "false";
      return;
    case Value::Kind::kInt:
      out += std::to_string(v.AsInt());
      return;
    case Value::Kind::kText:
    case Value::Kind::kTrusted:
      out.push_back('"');
      JsStr(v.kind() == Value::Kind::kText ? v.AsText() : v.AsTrusted(), out);
      out.push_back('"');
      return;
    case Value::Kind::kList: {
      out.push_back('[');
      for (size_t i = 0; i < v.AsList().size(); ++i) {
        if (i > 0) out.push_back(',');
        AppendJsValue(v.AsList()[i], out);
      }
      out.push_back(']');
      return;
    }
    case Value::Kind::kRecord: {
      out.push_back('{');
      for (size_t i = 0; i < v.AsRecord().size(); ++i) {
        const Field& f = v.AsRecord()[i];
        if (i > 0) out.push_back(',');
        out.push_back('"');
        JsStr(f.name, out);
        out += "\":";
        AppendJsValue(f.value, out);
      }
      out.push_back('}');
      return;
    }
  }
}

void AppendEscapedText(Esc e, std::string_view s, std::string& out) {
  switch (e) {
    case Esc::kHtml:
      Html(s, out);
      return;
    case Esc::kAttrNospace:
      AttrNospace(s, out);
      return;
    case Esc::kUrlFilter:
      UrlFilter(s, out);
      return;
    case Esc::kUrlNorm:
      UrlProcess(s, true, out);
      return;
    case Esc::kUrlQuery:
      UrlProcess(s, false, out);
      return;
    case Esc::kSrcsetNorm:
      UrlProcess(s, true, out, true);
      return;
    case Esc::kJsVal:
      AppendJsValue(Value(s), out);
      return;
    case Esc::kJsStr:
      JsStr(s, out);
      return;
    case Esc::kJsRegexp:
      JsRegexp(s, out);
      return;
    case Esc::kCss:
      Css(s, out);
      return;
  }
}

void AppendEscaped(const std::vector<Esc>& chain, const Value& v, std::string& out) {
  std::string cur;
  size_t first = 0;
  if (chain.front() == Esc::kJsVal) {
    // A bare literal (a number, true, false, null) must not merge with the script around
    // it: 1-{{.N}} with -1 would read 1--1, and return{{.B}} one identifier.
    const bool bare = v.kind() == Value::Kind::kNull || v.kind() == Value::Kind::kBool ||
                      v.kind() == Value::Kind::kInt;
    if (bare) cur.push_back(' ');
    AppendJsValue(v, cur);
    if (bare) cur.push_back(' ');
    first = 1;
  } else if (v.kind() == Value::Kind::kTrusted && !Scripted(chain)) {
    out += v.AsTrusted();
    return;
  } else {
    AppendText(v, cur);
  }
  for (size_t i = first; i < chain.size(); ++i) {
    if (i + 1 == chain.size()) {
      AppendEscapedText(chain[i], cur, out);
      return;
    }
    std::string next;
    AppendEscapedText(chain[i], cur, next);
    cur.swap(next);
  }
  out += cur;
}

}  // namespace tmpl
