#pragma once
// A set of named HTML templates with contextual auto-escaping.
//
// Syntax: {{.Field}}, {{.A.B}}, {{$.A}}, {{.}}, {{if p}}...{{else if p}}...{{else}}...{{end}},
// {{range p}}...{{else}}...{{end}} (optionally {{range $v := p}} or {{range $i, $v := p}}),
// {{with p}}...{{end}}, {{define "name"}}...{{end}}, {{template "name" p}}, pipelines
// {{.X | f}}, calls {{f a b}}, literals (integers, "texts", `raw texts`, true, false, nil),
// comments {{/* ... */}} and trim markers {{- and -}}. Built-ins: eq ne lt le gt ge not and
// or len index print.
//
// Every value an action writes is escaped for where it lands in the HTML: element text,
// title and textarea content, attribute values (quoted or not), URLs in href, src,
// action, formaction and the hx-get/post/put/patch/delete attributes (a scheme other
// than http, https or mailto at the start becomes "#ZgotmplZ"), script, on* and the
// hx-on*, hx-vars, hx-vals and hx-headers attributes (values become JavaScript literals,
// which are also valid JSON), and style (values outside a safe set become "ZgotmplZ").
// Actions inside comments write nothing. Null writes as nothing.
//
// Lifecycle: Parse() every text, then Prepare() once; both only from one thread. After a
// successful Prepare(), Execute() may be called from any number of threads at once.
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "lib/errors/error.hpp"
#include "lib/tmpl/funcs.hpp"
#include "lib/tmpl/value.hpp"

namespace tmpl {

// Execute of a name that is neither a parsed template nor a define.
inline const errors::Error ErrNoTemplate = errors::Error::Sentinel("no such template");

class TemplateSet {
 public:
  // `funcs` is fixed for the set's life: templates that call a function neither in it
  // nor built in do not parse.
  explicit TemplateSet(Funcs funcs = {});
  ~TemplateSet();
  TemplateSet(TemplateSet&&) noexcept;
  TemplateSet& operator=(TemplateSet&&) noexcept;

  // Adds the template `name` holding `text` and every {{define}} in it. A syntax error
  // or a name already in the set adds nothing. Fails once the set is prepared. Errors tell
  // where the text failed ("template: page.html:2: ...").
  std::expected<void, errors::Error> Parse(std::string_view name, std::string_view text);

  // Decides the escaping of every template, as rendered on its own from element text
  // and as called from each context it is called from. Fails on a call of an undefined
  // template, on branches that end in different contexts, on an action in a tag or
  // attribute name, and on a template that does not end in element text.
  std::expected<void, errors::Error> Prepare();

  // Appends the output of template `name` run on `data` to `out`. On failure (unknown
  // name gives ErrNoTemplate; a field of a non-record, a failing function, ... give where
  // they failed) `out` is left as it was.
  std::expected<void, errors::Error> Execute(std::string_view name, const Value& data,
                                             std::string& out) const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace tmpl
