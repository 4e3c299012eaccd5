#pragma once
// Where in an HTML document a point of the template output lies, and how literal
// template text moves that point. Internal to the engine: the escaper uses it to choose,
// for every action, how its value must be escaped.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tmpl {

enum class State {
  kText,         // element content
  kTagOpen,      // just after "<"
  kEndTagOpen,   // just after "</"
  kTag,          // inside a tag, where an attribute name may start
  kAttrName,     // inside an attribute name
  kAfterName,    // after an attribute name, before "="
  kBeforeValue,  // after "=", before the value
  kHtmlCmt,      // <!-- ... -->
  kRcdata,       // content of title or textarea
  kAttr,         // an ordinary attribute value
  kUrl,          // a URL attribute value
  kJs,           // script content or an event handler, between tokens
  kJsDqStr,
  kJsSqStr,
  kJsTmplLit,  // a `template literal`
  kJsRegexp,
  kJsLineCmt,
  kJsBlockCmt,
  kCss,  // style content or a style attribute, outside strings and comments
  kCssDqStr,
  kCssSqStr,
  kCssCmt,
};

enum class Delim { kNone, kDoubleQuote, kSingleQuote, kUnquoted };
enum class Element { kNone, kScript, kStyle, kTextarea, kTitle };
// Kind of the attribute whose name was just read: only before its value starts, except
// kSrcset, which stays inside its value (a list of URLs, each with a descriptor, split at
// commas).
enum class AttrKind { kNone, kUrl, kJs, kCss, kSrcset };
enum class UrlPart { kNone, kPreQuery, kQueryOrFrag, kUnknown };
// Whether a "/" in script would start a regular expression or divide.
enum class JsCtx { kRegexp, kDivOp, kUnknown };

struct Context {
  State state = State::kText;
  Delim delim = Delim::kNone;
  Element element = Element::kNone;
  AttrKind attr = AttrKind::kNone;
  UrlPart url = UrlPart::kNone;
  JsCtx js = JsCtx::kRegexp;
  friend bool operator==(const Context&, const Context&) = default;
};

// For error messages, e.g. "URL (path) in a double-quoted attribute".
std::string Describe(const Context& c);

bool IsComment(State s);

// The context after literal `text` is written in context `c`.
std::expected<Context, std::string> AfterText(Context c, std::string_view text);

// An action's value cannot stand in a tag or attribute name, nor just after "=" without
// becoming the value: the context where a value written at `c` actually lands.
Context Nudge(Context c);

// The context after two branches that started alike; none when they cannot meet
// (a URL part or script state they disagree on becomes unknown instead).
std::optional<Context> Join(const Context& a, const Context& b);

// The kind of an attribute by its (any case) name.
AttrKind AttrKindOf(std::string_view name);

}  // namespace tmpl
