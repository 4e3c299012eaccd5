/*
 * Gives the template tests a function table and a one-call way to run a template. Render builds a
 * new set for every call, so no definitions carry over between test rows, and takes it through
 * Parse, Prepare and Execute in that order.
 */
#include "tests/unit/lib/tmpl/render.hpp"

namespace tmpl_test {

tmpl::Funcs TestFuncs() {
  tmpl::Funcs f;
  f["seq"] = [](std::span<const tmpl::Value> a) -> std::expected<tmpl::Value, errors::Error> {
    if (a.size() != 2) return std::unexpected(errors::Error("seq needs two integers"));
    tmpl::List out;
    // Both ends are included: 1 and 3 give 1, 2, 3. A start above the end, such as 3 and 1, gives
    // an empty list and no error.
    for (auto i = a[0].AsInt(); i <= a[1].AsInt(); ++i) out.emplace_back(i);
    return out;
  };
  f["noteEq"] = [](std::span<const tmpl::Value> a) -> std::expected<tmpl::Value, errors::Error> {
    // The null test comes first so that AsInt is not called on a null note.
    return !a[0].IsNull() && a[0].AsInt() == a[1].AsInt();
  };
  f["fail"] = [](std::span<const tmpl::Value>) -> std::expected<tmpl::Value, errors::Error> {
    return std::unexpected(errors::Error("boom"));
  };
  return f;
}

std::expected<std::string, std::string> Render(std::string_view text, const tmpl::Value& data) {
  tmpl::TemplateSet set(TestFuncs());
  if (auto r = set.Parse("t", text); !r) return std::unexpected(r.error().Message());
  if (auto r = set.Prepare(); !r) return std::unexpected(r.error().Message());
  std::string out;
  if (auto r = set.Execute("t", data, out); !r) return std::unexpected(r.error().Message());
  return out;
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace tmpl_test
