/*
 * Gathers form values in two stages: the method and media type decide whether the body is consumed
 * at all, and the query string's values are then appended to whatever the body gave.
 */
#include "lib/http/form.hpp"

#include <cctype>

#include "lib/http/body.hpp"

namespace http {

namespace {

bool CarriesBodyForm(const Request& r) {
  if (r.method != "POST" && r.method != "PUT" && r.method != "PATCH") return false;
  std::string_view ct = r.headers.Get("Content-Type");
  // Without a ';' find gives npos and the whole value stays; "a/b ; charset=utf-8" becomes "a/b "
  // and is trimmed below.
  ct = ct.substr(0, ct.find(';'));
  while (!ct.empty() && (ct.front() == ' ' || ct.front() == '\t')) ct.remove_prefix(1);
  while (!ct.empty() && (ct.back() == ' ' || ct.back() == '\t')) ct.remove_suffix(1);
  constexpr std::string_view kForm = "application/x-www-form-urlencoded";
  if (ct.size() != kForm.size()) return false;
  for (std::size_t i = 0; i < ct.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(ct[i])) != kForm[i]) return false;
  }
  return true;
}

}  // namespace

std::expected<Values, errors::Error> ParseBodyForm(Request& r) {
  if (!CarriesBodyForm(r)) return Values{};
  auto body = ReadAll(r.Body());
  if (!body) return std::unexpected(body.error());
  auto values = ParseQuery(*body);
  if (!values) return std::unexpected(errors::Error(values.error()));
  return std::move(*values);
}

std::expected<Values, errors::Error> ParseForm(Request& r) {
  auto out = ParseBodyForm(r);
  if (!out) return out;
  auto query = ParseQuery(r.raw_query);
  if (!query) return std::unexpected(errors::Error(query.error()));
  // Order matters: body "a=1" with query "a=2" yields 1, then 2.
  out->Append(*query);
  return out;
}

}  // namespace http
