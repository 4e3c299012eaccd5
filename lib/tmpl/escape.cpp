/*
 * Works out, before a template runs, which escapers each action needs from the place in the HTML,
 * URL, script or style where it stands. EscapeAll starts each template in the default Context, and
 * Escaper carries a Context from node to node: text moves it on, and actions choose their escapers
 * by it. A template called from another context gets a copy of its own, so one source may carry
 * different escapers in different places. The copies are collected in Prepared, where calls refer
 * to them by index, and the first error ends the whole preparation.
 */
#include "lib/tmpl/escape.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "lib/tmpl/html_context.hpp"
#include "lib/tmpl/nesting.hpp"

namespace tmpl {
namespace {

using Key = std::pair<std::string, std::array<int, 6>>;

// Two calls share a copy only when the name and all six fields agree. A new Context field that
// affects escaping must be added here too, or a copy made for one context would be reused in
// another.
Key KeyOf(std::string_view name, const Context& c) {
  return {std::string(name),
          {static_cast<int>(c.state), static_cast<int>(c.delim), static_cast<int>(c.element),
           static_cast<int>(c.attr), static_cast<int>(c.url), static_cast<int>(c.js)}};
}

std::string_view BranchName(BranchNode::Kind k) {
  switch (k) {
    case BranchNode::Kind::kIf:
      return "if";
    case BranchNode::Kind::kRange:
      return "range";
    case BranchNode::Kind::kWith:
      return "with";
  }
  return "";
}

// Both references must outlive the object. The parsed trees are only read; the copies are what
// gets changed.
class Escaper {
 public:
  Escaper(const std::map<std::string, Tree, std::less<>>& parsed, Prepared& out)
      : parsed_(parsed), out_(out) {}

  // The copy of template `name` escaped from context `start`, and its end context.
  std::expected<std::pair<std::size_t, Context>, std::string> Specialize(std::string_view name,
                                                                         const Context& start) {
    Key key = KeyOf(name, start);
    // A finished copy is reused with its real end context. An unfinished one means the template is
    // calling itself, directly or through others: its end is not known yet, so the call is taken
    // to end where it starts, and `recursed` has that checked later.
    if (auto it = specs_.find(key); it != specs_.end()) {
      Spec& s = it->second;
      if (!s.done) s.recursed = true;
      return std::pair{s.index, s.done ? s.end : start};
    }
    // The name must exist: Nested checks it first, and EscapeAll takes it from the map itself.
    auto tree = parsed_.find(name);
    std::size_t index = out_.trees.size();
    out_.trees.push_back({tree->second.name, tree->second.source, {}});
    // Entered before the body is walked, so that a recursive call finds this copy and its index
    // and does not start another.
    specs_[key] = Spec{index, start, false, false};
    NodeList root = tree->second.root;
    auto end = List(root, start, tree->second.source);
    if (!end) return std::unexpected(end.error());
    out_.trees[index].root = std::move(root);
    Spec& s = specs_[key];
    // Inner calls were walked as if they left the context unchanged, which holds only if the whole
    // body ends where it started.
    if (s.recursed && !(*end == start)) {
      return std::unexpected(fmt::format(
          "template: {}: template \"{}\" calls itself and ends in a different context: {}",
          tree->second.source, name, Describe(*end)));
    }
    s.done = true;
    s.end = *end;
    return std::pair{index, *end};
  }

 private:
  struct Spec {
    std::size_t index;
    // Holds the start context until `done` is set.
    Context end;
    bool done;
    bool recursed;
  };

  std::unexpected<std::string> Fail(std::string_view source, int line, std::string_view msg) {
    return std::unexpected(fmt::format("template: {}:{}: {}", source, line, msg));
  }

  // Each node starts where the one before it ended. An empty list ends where it starts, which is
  // how a missing else branch is handled.
  std::expected<Context, std::string> List(NodeList& list, Context c, std::string_view source) {
    for (Node& n : list) {
      auto next = At(n, c, source);
      if (!next) return next;
      c = *next;
    }
    return c;
  }

  std::expected<Context, std::string> At(Node& n, const Context& c, std::string_view source) {
    if (auto* t = std::get_if<TextNode>(&n.v)) {
      auto next = AfterText(c, t->text);
      if (!next) return Fail(source, n.line, next.error());
      return next;
    }
    if (auto* a = std::get_if<ActionNode>(&n.v)) return Action(*a, c, source, n.line);
    // Specialize runs inside Nested, so the depth adds up across template calls as well as blocks,
    // and a long chain of calls meets the same limit.
    if (depth_ >= kMaxNesting) {
      return Fail(source, n.line, fmt::format("nesting deeper than {} levels", kMaxNesting));
    }
    ++depth_;
    auto next = Nested(n, c, source);
    --depth_;
    return next;
  }

  // A block or a {{template}} call: one level deeper.
  std::expected<Context, std::string> Nested(Node& n, const Context& c, std::string_view source) {
    if (auto* b = std::get_if<BranchNode>(&n.v)) return Branch(*b, c, source, n.line);
    auto& t = std::get<TemplateNode>(n.v);
    if (!parsed_.contains(t.name)) {
      return Fail(source, n.line, fmt::format("no such template \"{}\"", t.name));
    }
    auto callee = Specialize(t.name, c);
    if (!callee) return std::unexpected(callee.error());
    t.target = callee->first;
    return callee->second;
  }

  std::expected<Context, std::string> Action(ActionNode& a, Context c, std::string_view source,
                                             int line) {
    if (!a.pipe.decl.empty()) return c;  // a declaration writes nothing
    if (IsComment(c.state)) {
      a.dropped = true;
      return c;
    }
    c = Nudge(c);
    std::vector<Esc> esc;
    switch (c.state) {
      case State::kText:
      case State::kRcdata:
        esc.push_back(Esc::kHtml);
        break;
      case State::kTagOpen:
      case State::kEndTagOpen:
        return Fail(source, line, "action in a tag name");
      case State::kAttrName:
        return Fail(source, line, "action in an attribute name; put it in a quoted value");
      // A plain attribute value needs only the escaper for its delimiter, added after the switch.
      case State::kAttr:
        break;
      case State::kUrl:
        if (c.attr == AttrKind::kSrcset) {
          // Only a candidate's start may bring a scheme; an unknown part may be a start.
          if (c.url == UrlPart::kPreQuery) {
            esc.push_back(Esc::kSrcsetNorm);
          } else {
            esc = {Esc::kUrlFilter, Esc::kSrcsetNorm};
            c.url = UrlPart::kPreQuery;
          }
          break;
        }
        switch (c.url) {
          // Only the action that begins a URL is filtered. Of two actions in a row at the start,
          // the first gets kUrlFilter and kUrlNorm and moves the part to kPreQuery, so the second
          // gets kUrlNorm alone.
          case UrlPart::kNone:
            esc = {Esc::kUrlFilter, Esc::kUrlNorm};
            c.url = UrlPart::kPreQuery;
            break;
          case UrlPart::kPreQuery:
            esc.push_back(Esc::kUrlNorm);
            break;
          case UrlPart::kQueryOrFrag:
            esc.push_back(Esc::kUrlQuery);
            break;
          case UrlPart::kUnknown:
            return Fail(source, line, "action in an ambiguous part of a URL (path or query?)");
        }
        break;
      case State::kJs:
        esc.push_back(Esc::kJsVal);
        // The action stands for a complete value, so a slash after it means division and does not
        // open a regular expression.
        c.js = JsCtx::kDivOp;
        break;
      case State::kJsDqStr:
      case State::kJsSqStr:
        esc.push_back(Esc::kJsStr);
        break;
      case State::kJsRegexp:
        esc.push_back(Esc::kJsRegexp);
        break;
      case State::kJsTmplLit:
        return Fail(source, line, "action inside a JavaScript template literal");
      case State::kCss:
      case State::kCssDqStr:
      case State::kCssSqStr:
        esc.push_back(Esc::kCss);
        break;
      // A state with no rule is an error, so no action goes on without a choice of escapers.
      default:
        return Fail(source, line, fmt::format("action in an unexpected context: {}", Describe(c)));
    }
    // The delimiter's escaper comes last in the list: at the start of a double-quoted URL it reads
    // kUrlFilter, kUrlNorm, kHtml.
    if (c.delim == Delim::kDoubleQuote || c.delim == Delim::kSingleQuote) esc.push_back(Esc::kHtml);
    if (c.delim == Delim::kUnquoted) esc.push_back(Esc::kAttrNospace);
    a.escapers = std::move(esc);
    return c;
  }

  std::expected<Context, std::string> Branch(BranchNode& b, const Context& c,
                                             std::string_view source, int line) {
    std::string_view word = BranchName(b.kind);
    auto body = List(b.list, c, source);
    if (!body) return body;
    if (b.kind == BranchNode::Kind::kRange && !(*body == c)) {
      // The body may run again from where it ended; that pass only checks. A body that ends
      // where it began needs no second pass (skipping it keeps nested ranges linear).
      NodeList again = b.list;
      auto second = List(again, *body, source);
      if (!second) return second;
      auto joined = Join(*body, *second);
      if (!joined) {
        return Fail(source, line,
                    fmt::format("{{{{range}}}} body ends in a different context on re-entry: "
                                "{}, then {}",
                                Describe(*body), Describe(*second)));
      }
      // From here on this stands for the end after one pass or several.
      body = *joined;
    }
    // The else branch starts from `c`, not from the body's end, because only one of the two runs.
    auto other = List(b.else_list, c, source);
    if (!other) return other;
    auto joined = Join(*body, *other);
    if (!joined) {
      return Fail(source, line,
                  fmt::format("{{{{{}}}}} branches end in different contexts: {}, {}", word,
                              Describe(*body), Describe(*other)));
    }
    return *joined;
  }

  const std::map<std::string, Tree, std::less<>>& parsed_;
  Prepared& out_;
  std::map<Key, Spec> specs_;
  int depth_ = 0;
};

}  // namespace

std::expected<Prepared, std::string> EscapeAll(
    const std::map<std::string, Tree, std::less<>>& parsed) {
  Prepared out;
  Escaper e(parsed, out);
  for (const auto& [name, tree] : parsed) {
    // A template already copied for the default context by an earlier caller is found in specs_
    // and not walked again. Those called only from other contexts are still walked here, so each
    // one must also end in the default context when started there.
    auto r = e.Specialize(name, Context{});
    if (!r) return std::unexpected(r.error());
    if (!(r->second == Context{})) {
      return std::unexpected(
          fmt::format("template: {}: template \"{}\" ends in a non-text context: {}", tree.source,
                      name, Describe(r->second)));
    }
    out.entries.emplace(name, r->first);
  }
  return out;
}

}  // namespace tmpl
