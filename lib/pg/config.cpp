/*
 * Turns a connection string into the option list that a connection is later opened with. libpq
 * does the parsing; ParseConfig copies out the options that were given and adds an encoding if
 * none was, and Scrub cleans libpq's message on failure.
 */
#include "lib/pg/config.hpp"

#include <libpq-fe.h>

#include <memory>

namespace pg {

namespace {

// libpq quotes pieces of a malformed string in its message (a whole URL with its password,
// an option value); every quoted piece taken from the input is blanked out.
std::string Scrub(std::string message, std::string_view input) {
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  std::string out;
  std::size_t i = 0;
  while (i < message.size()) {
    const std::size_t open = message.find('"', i);
    const std::size_t close = open == std::string::npos ? open : message.find('"', open + 1);
    if (close == std::string::npos) {
      out.append(message, i);
      break;
    }
    const std::string_view quoted(message.data() + open + 1, close - open - 1);
    out.append(message, i, open + 1 - i);
    // With "foo" in the input, the message missing "=" after "foo" becomes missing "=" after
    // "...". One-character pieces are kept, so such punctuation stays readable.
    out.append(quoted.size() > 1 && input.find(quoted) != std::string_view::npos ? "..." : quoted);
    out += '"';
    i = close + 1;
  }
  return out;
}

}  // namespace

std::expected<Config, Error> ParseConfig(std::string_view conninfo) {
  // libpq needs a terminated string, which a string_view need not be.
  const std::string text(conninfo);
  char* raw_err = nullptr;
  std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> opts(
      PQconninfoParse(text.c_str(), &raw_err), &PQconninfoFree);
  std::unique_ptr<char, decltype(&PQfreemem)> err(raw_err, &PQfreemem);
  if (!opts) {
    return std::unexpected(Error(err ? Scrub(err.get(), conninfo) : std::string("out of memory")));
  }
  Config cfg;
  bool has_encoding = false;
  for (const PQconninfoOption* o = opts.get(); o->keyword; ++o) {
    // libpq lists every option it knows, with a null value for those the string does not give.
    if (!o->val) continue;
    cfg.options.emplace_back(o->keyword, o->val);
    if (std::string_view(o->keyword) == "client_encoding") has_encoding = true;
  }
  if (!has_encoding) cfg.options.emplace_back("client_encoding", "UTF8");
  return cfg;
}

}  // namespace pg
