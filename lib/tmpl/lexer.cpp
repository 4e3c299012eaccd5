/*
 * Walks the source once, switching between literal text and actions, and returns a flat token list
 * or the first error. Run() cuts the text up to the next "{{", trims it and hands over to
 * Action(), which emits an open token, a token for each call of Next() and a close token. Action()
 * reports whether its closing delimiter trims, and Run() carries that flag over to the text that
 * follows. The methods share pos_ and line_, so code that moves past a newline must also count it,
 * or later messages name the wrong line.
 */
#include "lib/tmpl/lexer.hpp"

#include <fmt/format.h>

namespace tmpl {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// The underscore counts as well, so a name such as page_2 stays one token.
bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

class Lexer {
 public:
  explicit Lexer(std::string_view src) : src_(src) {}

  std::expected<std::vector<Token>, std::string> Run() {
    bool trim_next = false;
    while (pos_ < src_.size()) {
      size_t open = src_.find("{{", pos_);
      std::string_view text =
          src_.substr(pos_, open == std::string_view::npos ? open : open - pos_);
      // Taken before counting and trimming, so the token carries the line where its untrimmed text
      // starts, even when leading blank lines are cut.
      int text_line = line_;
      CountLines(text);
      pos_ = open == std::string_view::npos ? src_.size() : open;
      // The dash needs whitespace after it to be a marker: "{{- 3}}" trims, while "{{-3}}" is an
      // action holding the number -3.
      bool trim_before = open != std::string_view::npos && open + 3 < src_.size() &&
                         src_[open + 2] == '-' && IsSpace(src_[open + 3]);
      if (trim_next) {
        while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
      }
      if (trim_before) {
        while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
      }
      if (!text.empty()) out_.push_back({Tok::kText, std::string(text), text_line});
      if (open == std::string_view::npos) break;
      // Skips "{{-" but leaves the whitespace after it, so that in "{{- -}}" AtClose() still finds
      // the whitespace it wants before its own dash.
      pos_ = open + (trim_before ? 3 : 2);
      auto trimmed = Action();
      if (!trimmed) return std::unexpected(trimmed.error());
      trim_next = *trimmed;
    }
    return std::move(out_);
  }

 private:
  std::string Err(std::string_view msg) const { return fmt::format("{}: {}", line_, msg); }

  void CountLines(std::string_view s) {
    for (char c : s) line_ += c == '\n';
  }

  // Whether a right delimiter starts at pos_; `trims` tells whether it is " -}}".
  bool AtClose(bool& trims) {
    if (src_.substr(pos_).starts_with("}}")) {
      trims = false;
      return true;
    }
    // Without whitespace before it the dash is no marker: in "{{.X-}}" it reaches Next(), which
    // rejects it as an unexpected character.
    if (pos_ > 0 && IsSpace(src_[pos_ - 1]) && src_.substr(pos_).starts_with("-}}")) {
      trims = true;
      return true;
    }
    return false;
  }

  // Lexes one action after its "{{"; returns whether it ends with a trim marker.
  std::expected<bool, std::string> Action() {
    int open_line = line_;
    size_t p = pos_;
    while (p < src_.size() && IsSpace(src_[p])) ++p;
    // Decided before the open token is pushed, so a comment leaves no token behind and two text
    // tokens can end up side by side.
    if (src_.substr(p).starts_with("/*")) return Comment(p);
    out_.push_back({Tok::kOpen, "", open_line});
    bool spaced = false;
    while (true) {
      if (pos_ >= src_.size())
        return std::unexpected(fmt::format("{}: unclosed action", open_line));
      char c = src_[pos_];
      bool trims = false;
      if (AtClose(trims)) {
        pos_ += trims ? 3 : 2;
        out_.push_back({Tok::kClose, "", line_});
        return trims;
      }
      if (IsSpace(c)) {
        if (c == '\n') ++line_;
        ++pos_;
        spaced = true;
        continue;
      }
      auto tok = Next();
      if (!tok) return std::unexpected(tok.error());
      // Lets the parser tell ".A.B", one chain of fields, from ".A .B", two operands.
      tok->spaced = spaced;
      tok->line = line_;
      spaced = false;
      out_.push_back(std::move(*tok));
    }
  }

  std::expected<bool, std::string> Comment(size_t start) {
    size_t end = src_.find("*/", start + 2);
    if (end == std::string_view::npos) return std::unexpected(Err("unclosed comment"));
    CountLines(src_.substr(pos_, end - pos_));
    pos_ = end + 2;
    bool trims = false;
    if (src_.substr(pos_).starts_with(" -}}")) {
      pos_ += 4;
      return true;
    }
    if (!AtClose(trims)) return std::unexpected(Err("comment ends before closing delimiter"));
    pos_ += 2;
    return false;
  }

  std::expected<Token, std::string> Next() {
    char c = src_[pos_];
    auto simple = [&](Tok k, size_t n) {
      pos_ += n;
      return Token{k, ""};
    };
    switch (c) {
      case '|':
        return simple(Tok::kPipe, 1);
      case '(':
        return simple(Tok::kLParen, 1);
      case ')':
        return simple(Tok::kRParen, 1);
      case ',':
        return simple(Tok::kComma, 1);
      case ':':
        if (src_.substr(pos_).starts_with(":=")) return simple(Tok::kDeclare, 2);
        return std::unexpected(Err("expected :="));
      case '"':
        return Quoted();
      case '`':
        return Raw();
      case '.': {
        size_t p = pos_ + 1;
        // Fractions are refused here: "3.5" gives the number 3 and then fails at ".5".
        if (p < src_.size() && IsDigit(src_[p])) return std::unexpected(Err("bad number syntax"));
        while (p < src_.size() && IsAlnum(src_[p])) ++p;
        Token t{p == pos_ + 1 ? Tok::kDot : Tok::kField,
                std::string(src_.substr(pos_ + 1, p - pos_ - 1))};
        pos_ = p;
        return t;
      }
      case '$': {
        size_t p = pos_ + 1;
        while (p < src_.size() && IsAlnum(src_[p])) ++p;
        // A bare "$" gets an empty name, which the parser keeps declared in each scope.
        Token t{Tok::kVariable, std::string(src_.substr(pos_ + 1, p - pos_ - 1))};
        pos_ = p;
        return t;
      }
      default:
        break;
    }
    // A sign belongs to a number when a digit follows directly. The run then takes letters too, so
    // "12ab" is one number token that the parser rejects, not a number followed by a name.
    if (IsDigit(c) ||
        ((c == '-' || c == '+') && pos_ + 1 < src_.size() && IsDigit(src_[pos_ + 1]))) {
      size_t p = pos_ + 1;
      while (p < src_.size() && IsAlnum(src_[p])) ++p;
      Token t{Tok::kNumber, std::string(src_.substr(pos_, p - pos_))};
      pos_ = p;
      return t;
    }
    if (IsAlnum(c)) {
      size_t p = pos_;
      while (p < src_.size() && IsAlnum(src_[p])) ++p;
      Token t{Tok::kIdent, std::string(src_.substr(pos_, p - pos_))};
      pos_ = p;
      return t;
    }
    return std::unexpected(Err(fmt::format("unexpected '{}' in action", c)));
  }

  std::expected<Token, std::string> Quoted() {
    std::string s;
    size_t p = pos_ + 1;
    while (true) {
      // A newline inside the quotes is an error, so unlike Raw() this method has no lines to
      // count.
      if (p >= src_.size() || src_[p] == '\n')
        return std::unexpected(Err("unterminated quoted string"));
      char c = src_[p++];
      if (c == '"') break;
      if (c != '\\') {
        s.push_back(c);
        continue;
      }
      if (p >= src_.size()) return std::unexpected(Err("unterminated quoted string"));
      switch (char e = src_[p++]) {
        case 'n':
          s.push_back('\n');
          break;
        case 't':
          s.push_back('\t');
          break;
        case 'r':
          s.push_back('\r');
          break;
        case '\\':
        case '"':
        case '\'':
          s.push_back(e);
          break;
        default:
          return std::unexpected(Err("unknown escape sequence in string"));
      }
    }
    pos_ = p;
    return Token{Tok::kString, std::move(s)};
  }

  std::expected<Token, std::string> Raw() {
    // Backslashes stay as written and newlines are allowed, so the lines inside are counted below.
    size_t end = src_.find('`', pos_ + 1);
    if (end == std::string_view::npos) return std::unexpected(Err("unterminated raw string"));
    Token t{Tok::kString, std::string(src_.substr(pos_ + 1, end - pos_ - 1))};
    CountLines(t.text);
    pos_ = end + 1;
    return t;
  }

  std::string_view src_;
  size_t pos_ = 0;
  int line_ = 1;
  std::vector<Token> out_;
};

}  // namespace

// The tokens own copies of their text, so `src` need not outlive this call.
std::expected<std::vector<Token>, std::string> Lex(std::string_view src) {
  return Lexer(src).Run();
}

}  // namespace tmpl
