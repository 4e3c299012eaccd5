#pragma once
// The parse tree of a template. Internal to the engine: the parser builds it, the
// escaper copies it once per start context and fills in the escapers, and the executor
// walks the prepared copies (read-only, so from any number of threads).
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lib/tmpl/funcs.hpp"
#include "lib/tmpl/value.hpp"

namespace tmpl {

enum class Builtin { kAnd, kOr, kNot, kLen, kIndex, kPrint, kEq, kNe, kLt, kLe, kGt, kGe };

struct Pipeline;

struct Operand {
  enum class Kind { kDot, kField, kVariable, kLiteral, kFunc, kPipeline };
  Kind kind = Kind::kDot;
  std::string name;                 // variable name ("" for $) or function name
  std::vector<std::string> fields;  // field chain applied to the term's value
  Value literal;
  const Func* func = nullptr;  // a table function, else `builtin` is set
  std::optional<Builtin> builtin;
  std::shared_ptr<const Pipeline> pipeline;
};

// A function call when the first operand is a function, else a single value.
struct Command {
  std::vector<Operand> operands;
};

struct Pipeline {
  std::vector<std::string> decl;  // variables it declares, in order
  std::vector<Command> commands;
};

// How an action's value is made safe for the spot where it lands; applied in order.
enum class Esc {
  kHtml,         // text, RCDATA, quoted attribute value
  kAttrNospace,  // unquoted attribute value
  kUrlFilter,    // a URL's start: only http, https, mailto or no scheme
  kUrlNorm,      // inside a URL's path
  kUrlQuery,     // inside a URL's query or fragment
  kSrcsetNorm,   // inside a srcset candidate: like kUrlNorm, and a comma cannot split it
  kJsVal,        // a JavaScript expression
  kJsStr,        // inside a JavaScript string literal
  kJsRegexp,     // inside a JavaScript regular expression literal
  kCss,          // CSS
};

struct Node;
using NodeList = std::vector<Node>;

struct TextNode {
  std::string text;
};

struct ActionNode {
  Pipeline pipe;
  std::vector<Esc> escapers;
  bool dropped = false;  // inside a comment: not evaluated, nothing written
};

struct BranchNode {
  enum class Kind { kIf, kRange, kWith };
  Kind kind;
  Pipeline pipe;
  NodeList list;
  NodeList else_list;
};

struct TemplateNode {
  std::string name;
  std::optional<Pipeline> pipe;
  std::size_t target = 0;  // index of the prepared callee
};

struct Node {
  std::variant<TextNode, ActionNode, BranchNode, TemplateNode> v;
  int line = 0;
};

struct Tree {
  std::string name;
  std::string source;  // name of the text it was parsed from, for messages
  NodeList root;
};

}  // namespace tmpl
