#pragma once
// Percent-encoding of paths and query strings, and query-string parsing.
//
// Decoding rejects a "%" not followed by two hexadecimal digits with the error
// `invalid URL escape "%.."`. Encoding writes upper-case hexadecimal. All functions are pure
// and safe to call from any thread.
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

// Decodes "%XX" escapes; "+" stays as it is.
std::expected<std::string, std::string> PathUnescape(std::string_view s);
// Decodes "%XX" escapes and turns "+" into a blank (the form of query strings and forms).
std::expected<std::string, std::string> QueryUnescape(std::string_view s);

// The canonical encoding of a decoded path: letters, digits, "-_.~" and "$&+,/:;=@" stay,
// every other byte (including "?" and the blank) becomes %XX.
std::string EscapePath(std::string_view path);
// True when `raw` is exactly EscapePath(`path`); allocates nothing.
bool IsCanonicalPathEncoding(std::string_view raw, std::string_view path);

// Encodes a query component: letters, digits and "-_.~" stay, the blank becomes "+", every
// other byte becomes %XX.
std::string QueryEscape(std::string_view s);

// Name/value pairs in the order they were given; a name may occur more than once.
class Values {
 public:
  using Pair = std::pair<std::string, std::string>;

  // The first value of `name`, or empty when absent.
  std::string_view Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  std::vector<std::string_view> All(std::string_view name) const;
  void Add(std::string name, std::string value);
  // Appends every pair of `other` after the present ones.
  void Append(const Values& other);

  const std::vector<Pair>& Pairs() const { return pairs_; }

 private:
  std::vector<Pair> pairs_;
};

// Parses "a=1&b=2&a=3": pairs split at "&", then at the first "="; empty pieces are skipped.
// A malformed escape or a ";" inside a piece is an error (for forms, where a value lost to
// a bad escape must not pass as absent).
std::expected<Values, std::string> ParseQuery(std::string_view raw);
// The same, but ";" is an ordinary byte of a name or value: for a query whose values may be
// ";" itself, which browsers send unencoded ("separador=;").
std::expected<Values, std::string> ParseQueryKeepingSemicolons(std::string_view raw);
// The same pairs, but a malformed piece is skipped and the well-formed ones are kept: a URL
// that carries an unrelated bad pair ("x=%zz", "a;b") still selects what it names.
Values QueryValues(std::string_view raw);

}  // namespace http
