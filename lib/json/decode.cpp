#include "lib/json/decode.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include "lib/unicode/case.hpp"
#include "lib/unicode/utf8.hpp"

namespace json {
namespace {

namespace bj = boost::json;
using boost::system::error_code;

// Folds a code point to one member of its simple case-folding orbit. The Turkish dotted
// and dotless i have no simple folding, although their case mappings lead to "i".
char32_t Fold(char32_t r) {
  if (r == U'\u0130' || r == U'\u0131') return r;
  return unicode::ToLowerSimple(unicode::ToUpperSimple(r));
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of the \uXXXX escape at the start of `s`, or -1.
int EscapedUnit(std::string_view s) {
  if (s.size() < 6 || s[0] != '\\' || s[1] != 'u') return -1;
  int v = 0;
  for (std::size_t i = 2; i < 6; ++i) {
    const int h = HexValue(s[i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// The parser refuses an escaped surrogate without its partner; we read it as U+FFFD. The
// rewrite keeps every escape six characters long, so it cannot change whether or where the
// text is well-formed.
std::string ReplaceLoneSurrogates(std::string_view body) {
  std::string out(body);
  bool in_string = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (!in_string) {
      in_string = c == '"';
      continue;
    }
    if (c == '"') {
      in_string = false;
      continue;
    }
    if (c != '\\') continue;
    const std::string_view rest = std::string_view(out).substr(i);
    const int unit = EscapedUnit(rest);
    if (unit < 0) {
      ++i;  // a two-character escape
      continue;
    }
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high) {
      const int next = EscapedUnit(rest.substr(6));
      if (next >= 0xDC00 && next <= 0xDFFF) {
        i += 11;
        continue;
      }
    }
    if (high || low) out.replace(i + 2, 4, "fffd");
    i += 5;
  }
  return out;
}

// Events of the parser turned into assignments to the fields. Only members of the top-level
// object matter; values nested deeper are skipped unless they belong to a field, which they
// then fail, since no field takes an array or an object.
class RecordHandler {
 public:
  static constexpr std::size_t max_array_size = -1;
  static constexpr std::size_t max_object_size = -1;
  static constexpr std::size_t max_string_size = -1;
  static constexpr std::size_t max_key_size = -1;

  explicit RecordHandler(std::span<const Field> fields) : fields_(fields) {}

  const std::string& Problem() const { return problem_; }

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }

  bool on_object_begin(error_code& ec) {
    if (depth_ == 1 && current_) return Fail(ec, "object");
    ++depth_;
    return true;
  }
  bool on_object_end(std::size_t, error_code&) {
    --depth_;
    return true;
  }
  bool on_array_begin(error_code& ec) {
    if (depth_ == 0) return Fail(ec, "array");
    if (depth_ == 1 && current_) return Fail(ec, "array");
    ++depth_;
    return true;
  }
  bool on_array_end(std::size_t, error_code&) {
    --depth_;
    return true;
  }

  bool on_key_part(bj::string_view s, std::size_t, error_code&) {
    if (depth_ == 1) text_.append(s.data(), s.size());
    return true;
  }
  bool on_key(bj::string_view s, std::size_t, error_code&) {
    if (depth_ != 1) return true;
    text_.append(s.data(), s.size());
    current_ = Match(unicode::ToValidUTF8(text_));
    text_.clear();
    return true;
  }

  bool on_string_part(bj::string_view s, std::size_t, error_code& ec) {
    if (depth_ == 0) return Fail(ec, "string");
    if (Member()) text_.append(s.data(), s.size());
    return true;
  }
  bool on_string(bj::string_view s, std::size_t, error_code& ec) {
    if (depth_ == 0) return Fail(ec, "string");
    if (!Member()) return true;
    text_.append(s.data(), s.size());
    std::string value = unicode::ToValidUTF8(text_);
    text_.clear();
    const auto& target = current_->target;
    if (auto p = std::get_if<std::string*>(&target)) {
      **p = std::move(value);
    } else if (auto o = std::get_if<std::optional<std::string>*>(&target)) {
      **o = std::move(value);
    } else {
      return Fail(ec, "string");
    }
    return true;
  }

  bool on_number_part(bj::string_view, error_code&) { return true; }
  bool on_int64(std::int64_t v, bj::string_view, error_code& ec) {
    if (depth_ == 0) return Fail(ec, "number");
    if (!Member()) return true;
    const auto& target = current_->target;
    if (auto p = std::get_if<std::int64_t*>(&target)) {
      **p = v;
    } else if (auto o = std::get_if<std::optional<std::int64_t>*>(&target)) {
      **o = v;
    } else {
      return Fail(ec, "number");
    }
    return true;
  }
  bool on_uint64(std::uint64_t, bj::string_view, error_code& ec) {
    if (depth_ == 0 || Member()) return Fail(ec, "number");
    return true;
  }
  bool on_double(double, bj::string_view, error_code& ec) {
    if (depth_ == 0 || Member()) return Fail(ec, "number");
    return true;
  }
  bool on_bool(bool v, error_code& ec) {
    if (depth_ == 0) return Fail(ec, "bool");
    if (!Member()) return true;
    if (auto p = std::get_if<bool*>(&current_->target)) {
      **p = v;
      return true;
    }
    return Fail(ec, "bool");
  }
  bool on_null(error_code&) {
    if (!Member()) return true;
    std::visit(
        [](auto* p) {
          if constexpr (requires { p->reset(); }) p->reset();
        },
        current_->target);
    return true;
  }

  bool on_comment_part(bj::string_view, error_code&) { return true; }
  bool on_comment(bj::string_view, error_code&) { return true; }

 private:
  // True while the value being read belongs to a field of the top-level object.
  bool Member() const { return depth_ == 1 && current_; }

  const Field* Match(std::string_view key) const {
    for (const Field& f : fields_) {
      if (f.name == key) return &f;
    }
    for (const Field& f : fields_) {
      if (EqualFold(f.name, key)) return &f;
    }
    return nullptr;
  }

  bool Fail(error_code& ec, std::string_view kind) {
    problem_ = current_ && depth_ == 1
                   ? "cannot read " + std::string(kind) + " into " + std::string(current_->name)
                   : "cannot read " + std::string(kind) + " into a record";
    ec = bj::error::exception;
    return false;
  }

  std::span<const Field> fields_;
  int depth_ = 0;
  const Field* current_ = nullptr;
  std::string text_;
  std::string problem_;
};

}  // namespace

bool EqualFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    const auto da = unicode::DecodeRune(a);
    const auto db = unicode::DecodeRune(b);
    if (da.rune != db.rune && Fold(da.rune) != Fold(db.rune)) return false;
    a.remove_prefix(da.width);
    b.remove_prefix(db.width);
  }
  return a.empty() && b.empty();
}

std::expected<void, errors::Error> DecodeObject(std::string_view body,
                                                std::span<const Field> fields) {
  bj::parse_options opts;
  opts.max_depth = 10000;
  opts.allow_invalid_utf8 = true;  // repaired per string above
  bj::basic_parser<RecordHandler> parser(opts, fields);
  const std::string text = ReplaceLoneSurrogates(body);
  error_code ec;
  parser.write_some(false, text.data(), text.size(), ec);
  if (ec) {
    const std::string& problem = parser.handler().Problem();
    return std::unexpected(errors::Error(problem.empty() ? ec.message() : problem));
  }
  return {};
}

}  // namespace json
