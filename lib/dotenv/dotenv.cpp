/*
 * Turns .env text into key and value pairs and uses them to fill gaps in the process environment.
 * Parse normalizes line ends and hands the copy to a Parser, whose Run loop skips to a statement,
 * reads its key, reads its value and records the pair. These steps share src_, a view of the text
 * still unread: each cuts off what it consumed, so their order matters. Values are expanded while
 * they are read, from pairs already recorded. Load adds the file and environment access around
 * Parse.
 */
#include "lib/dotenv/dotenv.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

#include <cstdlib>
#include <unordered_map>

#include "lib/files/read_file.hpp"
#include "lib/slog/quote.hpp"
#include "lib/unicode/utf8.hpp"

namespace dotenv {
namespace {

using Vars = std::vector<std::pair<std::string, std::string>>;

// Blank space within a line: what separates words, but never a line end.
std::size_t BlankWidth(std::string_view s) {
  if (s.empty()) return 0;
  switch (s[0]) {
    case ' ':
    case '\t':
    case '\v':
    case '\f':
    case '\r':
      return 1;
  }
  // Both are two bytes in UTF-8, and the result counts bytes, so callers can pass it to
  // remove_prefix or remove_suffix.
  if (s.starts_with("\u0085") || s.starts_with("\u00a0")) return 2;
  return 0;
}

std::string_view SkipBlank(std::string_view s) {
  while (std::size_t w = BlankWidth(s)) s.remove_prefix(w);
  return s;
}

std::string_view TrimBlank(std::string_view s) {
  s = SkipBlank(s);
  while (!s.empty()) {
    if (BlankWidth(s.substr(s.size() - 1)) == 1) {
      s.remove_suffix(1);
    } else if (s.size() >= 2 && BlankWidth(s.substr(s.size() - 2)) == 2) {
      s.remove_suffix(2);
    } else {
      break;
    }
  }
  return s;
}

bool IsKeyChar(char32_t r) {
  if (r == '_' || r == '.') return true;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

// What $NAME references may add across one text. Each reference can copy a value that holds
// earlier references, so without a budget a few hundred lines of X=$X$X would need memory
// beyond any machine; real files stay far below it.
constexpr std::size_t kMaxExpansionBytes = 1 << 20;

// Narrower than IsKeyChar: in $Name only N is looked up, and "ame" stays as text.
bool IsNameChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

class Parser {
 public:
  // src_ views text_, so text_ must be declared first and a Parser must not be copied or moved
  // once built.
  explicit Parser(std::string text) : text_(std::move(text)), src_(text_) {}

  std::expected<Vars, errors::Error> Run() {
    while (true) {
      SkipToStatement();
      if (src_.empty()) return std::move(vars_);
      auto key = Key();
      if (!key) return std::unexpected(key.error());
      auto value = Value();
      if (!value) return std::unexpected(value.error());
      // Recorded only after the value is expanded, so X=$X-b after X=a reads the old X and gives
      // a-b.
      Define(std::move(*key), std::move(*value));
    }
  }

 private:
  void SkipToStatement() {
    while (true) {
      src_ = SkipBlank(src_);
      if (src_.starts_with('\n')) {
        src_.remove_prefix(1);
      } else if (src_.starts_with('#')) {
        const std::size_t end = src_.find('\n');
        src_.remove_prefix(end == std::string_view::npos ? src_.size() : end);
      } else {
        return;
      }
    }
  }

  std::expected<std::string, errors::Error> Key() {
    // Without a blank after it, "export" is the beginning of an ordinary key, as in export_dir=x.
    if (src_.starts_with("export") && BlankWidth(src_.substr(6)) > 0) {
      src_ = SkipBlank(src_.substr(6));
    }
    const std::string_view statement = src_;
    std::string_view s = src_;
    std::size_t key_len = 0;
    bool blank_seen = false;
    while (!s.empty()) {
      if ((s[0] == '=' || s[0] == ':') && key_len > 0) {
        src_ = s.substr(1);
        return std::string(statement.substr(0, key_len));
      }
      if (std::size_t w = BlankWidth(s); w > 0 && key_len > 0) {
        // Blanks may only stand between key and separator: "A =1" gives A, while "A B=1" fails at
        // B. key_len leaves them out of the key.
        blank_seen = true;
        s.remove_prefix(w);
        continue;
      }
      const auto d = unicode::DecodeRune(s);
      if (!d.valid || blank_seen || !IsKeyChar(d.rune)) {
        return std::unexpected(
            errors::Error(fmt::format("unexpected character {} in variable name near {}",
                                      slog::Quote(s.substr(0, d.width)), slog::Quote(statement))));
      }
      s.remove_prefix(d.width);
      key_len += d.width;
    }
    return std::unexpected(errors::Error(
        fmt::format("unexpected end of input in variable name near {}", slog::Quote(statement))));
  }

  std::expected<std::string, errors::Error> Value() {
    const std::string_view after_separator = src_;
    src_ = SkipBlank(src_);
    if (src_.starts_with('\'') || src_.starts_with('"')) return Quoted(src_[0]);

    std::size_t end = src_.find('\n');
    if (end == std::string_view::npos) end = src_.size();
    // Begins before the skipped blanks so that the loop below sees a blank ahead of "#": "A= # x"
    // gives an empty value, while "A=#x" keeps #x.
    std::string_view line = after_separator.substr(0, (src_.data() - after_separator.data()) + end);
    src_.remove_prefix(end);
    for (std::size_t i = 1; i < line.size(); ++i) {
      if (line[i] == '#' && (BlankWidth(line.substr(i - 1)) == 1 ||
                             (i >= 2 && BlankWidth(line.substr(i - 2)) == 2))) {
        line = line.substr(0, i);
        break;
      }
    }
    return Expand(TrimBlank(line));
  }

  std::expected<std::string, errors::Error> Quoted(char quote) {
    std::size_t end = 1;
    while (true) {
      // The search starts after the opening quote. For an empty value the byte before the match is
      // that quote, so the backslash test stays within src_.
      end = src_.find(quote, end);
      if (end == std::string_view::npos) {
        return std::unexpected(errors::Error(fmt::format("unterminated quoted value {}", src_)));
      }
      if (src_[end - 1] != '\\') break;
      ++end;
    }
    const std::string_view raw = src_.substr(1, end - 1);
    src_.remove_prefix(end + 1);
    if (quote == '\'') return std::string(raw);

    std::string unescaped;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '\\' || i + 1 == raw.size()) {
        unescaped += raw[i];
        continue;
      }
      const char next = raw[++i];
      if (next == 'n') {
        unescaped += '\n';
      } else if (next == 'r') {
        unescaped += '\r';
      } else if (next == '$') {
        unescaped += "\\$";  // left for Expand, which keeps it literal
      } else {
        unescaped += next;
      }
    }
    return Expand(unescaped);
  }

  std::expected<std::string, errors::Error> Expand(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '$') {
        out += '$';
        ++i;
        continue;
      }
      if (s[i] != '$') {
        out += s[i];
        continue;
      }
      const bool braced = i + 1 < s.size() && s[i + 1] == '{';
      std::size_t name_begin = i + (braced ? 2 : 1);
      std::size_t name_end = name_begin;
      while (name_end < s.size() && IsNameChar(s[name_end])) ++name_end;
      const bool closed = !braced || (name_end < s.size() && s[name_end] == '}');
      // A "$" without a usable name stays as it is, and the text after it is copied as ordinary
      // characters: "${A" comes out unchanged.
      if (name_end == name_begin || !closed) {
        out += '$';
        continue;
      }
      std::string_view value = Lookup(s.substr(name_begin, name_end - name_begin));
      // expanded_ never exceeds the budget, so the subtraction cannot wrap. After X=a, nineteen
      // lines of X=$X$X add 2 + 4 + ... + 524288 = 1048574 bytes; the twentieth wants 524288 more
      // with 2 left and fails.
      if (value.size() > kMaxExpansionBytes - expanded_) {
        return std::unexpected(ErrExpansionTooLarge);
      }
      expanded_ += value.size();
      out += value;
      // Stops on the last byte used, since the loop adds one: for "$AB-" i becomes 2 and the next
      // byte read is "-".
      i = braced ? name_end : name_end - 1;
    }
    return out;
  }

  // The view points into vars_ and holds until the next Define; Expand copies it at once. An
  // unknown name gives an empty view.
  std::string_view Lookup(std::string_view name) const {
    auto it = index_.find(std::string(name));
    return it == index_.end() ? std::string_view() : std::string_view(vars_[it->second].second);
  }

  void Define(std::string key, std::string value) {
    auto [it, fresh] = index_.try_emplace(key, vars_.size());
    if (fresh) {
      vars_.emplace_back(std::move(key), std::move(value));
    } else {
      vars_[it->second].second = std::move(value);
    }
  }

  std::string text_;
  std::string_view src_;
  Vars vars_;
  std::unordered_map<std::string, std::size_t> index_;
  std::size_t expanded_ = 0;
};

std::string NormalizeLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

}  // namespace

std::expected<Vars, errors::Error> Parse(std::string_view text) {
  return Parser(NormalizeLineEnds(text)).Run();
}

void Load(std::string_view path) {
  const auto text = files::ReadFile(path);
  if (!text) return;
  auto vars = Parse(*text);
  if (!vars) return;
  for (const auto& [key, value] : *vars) {
    // Parse has already merged repeated keys, so the last value is the one set; two entries would
    // let the first block the second.
    if (std::getenv(key.c_str()) == nullptr) setenv(key.c_str(), value.c_str(), 1);
  }
}

}  // namespace dotenv
