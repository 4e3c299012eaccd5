/*
 * Builds the trees by recursive descent over the token list, with pos_ as the shared cursor.
 * List() reads a run of nodes, Action() picks the construct by its first word, and Branch() and
 * Define() call List() again for their bodies. Pipe(), CommandAt() and OperandAt() read the
 * expressions inside an action, and a parenthesis leads back to Pipe(). Names are resolved on the
 * way: variables against the scope stack vars_, functions against the caller's table and then the
 * built-ins. The first error is passed up through the callers and ends the parse, so vars_ is not
 * restored on failure.
 */
#include "lib/tmpl/parse.hpp"

#include <charconv>

#include <fmt/format.h>

#include "lib/tmpl/builtins.hpp"
#include "lib/tmpl/lexer.hpp"
#include "lib/tmpl/nesting.hpp"

namespace tmpl {
namespace {

// Control keywords never name a function or a value.
bool IsKeyword(std::string_view s) {
  return s == "if" || s == "else" || s == "end" || s == "range" || s == "with" || s == "define" ||
         s == "template";
}

// Deeper than any real page, and shallow enough that no text can exhaust the stack of the
// parser, the escaper or the executor, which all recurse along the nesting.
constexpr int kMaxNesting = 100;

class Parser {
 public:
  // `name` and `funcs` are held without copying, so both must live until Run() returns.
  Parser(std::string_view name, std::vector<Token> toks, const Funcs& funcs)
      : name_(name), toks_(std::move(toks)), funcs_(funcs) {}

  std::expected<std::vector<Tree>, std::string> Run() {
    std::vector<Tree> out;
    // The text's own tree takes slot 0; the trees from {{define}} follow in source order.
    out.push_back({std::string(name_), std::string(name_), {}});
    // The empty name stands for "$", which is thus in scope from the start.
    vars_ = {""};
    auto root = List(true, "");
    if (!root) return std::unexpected(root.error());
    out[0].root = std::move(*root);
    for (Tree& d : defines_) out.push_back(std::move(d));
    return out;
  }

 private:
  // What List() stopped at. Callers start with kEof, and List() overwrites it on meeting {{end}}
  // or {{else}}.
  enum class End { kEof, kEnd, kElse };
  template <class T>
  using Result = std::expected<T, std::string>;

  std::unexpected<std::string> Fail(int line, std::string_view msg) const {
    return std::unexpected(fmt::format("template: {}:{}: {}", name_, line, msg));
  }
  std::unexpected<std::string> Fail(std::string_view msg) const { return Fail(Peek().line, msg); }

  std::unexpected<std::string> FailTooDeep(int line) const {
    return Fail(line, fmt::format("nesting deeper than {} levels", kMaxNesting));
  }

  // Past the end it repeats the last token, so that a failure there still has a line to report;
  // the static token serves an empty list.
  const Token& Peek(size_t ahead = 0) const {
    static const Token eof{Tok::kClose, "", 0};
    size_t i = pos_ + ahead;
    if (i < toks_.size()) return toks_[i];
    return toks_.empty() ? eof : toks_.back();
  }
  bool AtEof() const { return pos_ >= toks_.size(); }
  bool PeekIs(Tok k, size_t ahead = 0) const {
    return pos_ + ahead < toks_.size() && toks_[pos_ + ahead].kind == k;
  }
  bool PeekIdent(std::string_view word) const {
    return PeekIs(Tok::kIdent) && toks_[pos_].text == word;
  }

  Result<void> ExpectClose(std::string_view what) {
    if (!PeekIs(Tok::kClose)) return Fail(fmt::format("unexpected token in {}", what));
    ++pos_;
    return {};
  }

  // Parses nodes until {{end}}, {{else}} (left just after the word "else") or the end.
  Result<NodeList> List(bool top, std::string_view opener, End* end = nullptr, int open_line = 0) {
    // A caller with `top` false must pass `end`, which is written without a null check. The top
    // level may leave it null because a stray {{end}} or {{else}} fails before that write.
    NodeList list;
    while (!AtEof()) {
      const Token& t = toks_[pos_];
      if (t.kind == Tok::kText) {
        list.push_back({TextNode{t.text}, t.line});
        ++pos_;
        continue;
      }
      // Each action is consumed through its close token, so a token seen here that is not text is
      // an open token.
      int line = t.line;
      ++pos_;  // the {{ of an action
      if (PeekIdent("end") || PeekIdent("else")) {
        if (top) return Fail(fmt::format("unexpected {{{{{}}}}}", Peek().text));
        bool is_end = Peek().text == "end";
        ++pos_;
        // The close token after "else" is left in place, because Branch() must first look for a
        // following "if" or "with".
        if (is_end) {
          if (auto r = ExpectClose("end"); !r) return std::unexpected(r.error());
        }
        *end = is_end ? End::kEnd : End::kElse;
        return list;
      }
      auto node = Action(top, line);
      if (!node) return std::unexpected(node.error());
      if (*node) list.push_back(std::move(**node));
    }
    // The tokens ran out inside a body. The message gives the line of the opener, since that is
    // the construct left open.
    if (!top)
      return Fail(open_line, fmt::format("unexpected EOF: {{{{{}}}}} has no {{{{end}}}}", opener));
    return list;
  }

  // One action after its {{; nullopt for a define, which joins the set instead.
  Result<std::optional<Node>> Action(bool top, int line) {
    if (PeekIs(Tok::kIdent)) {
      const std::string& word = Peek().text;
      if (word == "if") return Branch(BranchNode::Kind::kIf, "if", line);
      if (word == "range") return Branch(BranchNode::Kind::kRange, "range", line);
      if (word == "with") return Branch(BranchNode::Kind::kWith, "with", line);
      if (word == "template") return Template(line);
      if (word == "define") {
        if (!top) return Fail("{{define}} is only allowed at the top level");
        if (auto r = Define(line); !r) return std::unexpected(r.error());
        return std::nullopt;
      }
    }
    // Anything else is a pipeline, which may declare one variable, as in {{$x := .Name}}. Pipe()
    // stops in front of the close token, so it is skipped here.
    auto pipe = Pipe(1, "command", Tok::kClose);
    if (!pipe) return std::unexpected(pipe.error());
    ++pos_;
    return Node{ActionNode{std::move(*pipe), {}, false}, line};
  }

  // Reads from the keyword through the matching {{end}}. The nesting level is held across the
  // pipeline and both bodies, so depth_ reflects what is open around the cursor.
  Result<std::optional<Node>> Branch(BranchNode::Kind kind, std::string_view word, int line) {
    NestingLevel level(depth_);
    if (level.Exceeds(kMaxNesting)) return FailTooDeep(line);
    ++pos_;
    // Variables declared from here on go out of scope when the branch ends. With just "$" in
    // scope, {{with $x := .A}} marks 1, grows the stack to 2 and cuts it back to 1.
    size_t mark = vars_.size();
    // A range may declare two variables, as in {{range $i, $v := .Items}}.
    auto pipe = Pipe(kind == BranchNode::Kind::kRange ? 2 : 1, word, Tok::kClose);
    if (!pipe) return std::unexpected(pipe.error());
    ++pos_;
    BranchNode b{kind, std::move(*pipe), {}, {}};
    End end = End::kEof;
    auto list = List(false, word, &end, line);
    if (!list) return std::unexpected(list.error());
    b.list = std::move(*list);
    if (end == End::kElse) {
      // {{else if}} becomes an else list holding one nested node of the same kind, and the nested
      // call consumes the single {{end}} that closes the whole chain. Each link recurses and so
      // takes a level: at the outermost level, an if with 99 links reaches the limit of 100, and
      // one more link fails. A different keyword, such as "with" after an if, falls through to
      // ExpectClose() and is an error.
      bool chain = (kind == BranchNode::Kind::kIf && PeekIdent("if")) ||
                   (kind == BranchNode::Kind::kWith && PeekIdent("with"));
      if (chain) {
        int else_line = Peek().line;
        auto nested = Branch(kind, word, else_line);
        if (!nested) return std::unexpected(nested.error());
        b.else_list.push_back(std::move(**nested));
      } else {
        if (auto r = ExpectClose("else"); !r) return std::unexpected(r.error());
        End end2 = End::kEof;
        auto else_list = List(false, word, &end2, line);
        if (!else_list) return std::unexpected(else_list.error());
        // A second {{else}} stops List() just as {{end}} does, so it has to be refused here.
        if (end2 != End::kEnd)
          return Fail(fmt::format("expected {{{{end}}}} after {{{{else}}}} of {{{{{}}}}}", word));
        b.else_list = std::move(*else_list);
      }
    }
    vars_.resize(mark);
    return Node{std::move(b), line};
  }

  // The callee's name is stored without looking it up, so a template can be called before the
  // {{define}} that creates it. Without an argument `pipe` stays empty.
  Result<std::optional<Node>> Template(int line) {
    ++pos_;
    if (!PeekIs(Tok::kString)) return Fail("{{template}} needs a quoted template name");
    TemplateNode t{Peek().text, std::nullopt, 0};
    ++pos_;
    if (!PeekIs(Tok::kClose)) {
      auto pipe = Pipe(0, "template", Tok::kClose);
      if (!pipe) return std::unexpected(pipe.error());
      t.pipe = std::move(*pipe);
    }
    ++pos_;
    return Node{std::move(t), line};
  }

  Result<void> Define(int line) {
    ++pos_;
    if (!PeekIs(Tok::kString)) return Fail("{{define}} needs a quoted template name");
    std::string name = Peek().text;
    ++pos_;
    if (auto r = ExpectClose("define"); !r) return r;
    // The body gets a fresh scope with just "$", so it cannot refer to variables of the text
    // around it. The outer scope comes back once the body is parsed.
    auto saved = std::move(vars_);
    vars_ = {""};
    End end = End::kEof;
    auto body = List(false, "define", &end, line);
    if (!body) return std::unexpected(body.error());
    if (end != End::kEnd) return Fail("{{else}} inside {{define}}");
    vars_ = std::move(saved);
    // The text's own name is already taken by its main tree. Together with the loop below this
    // covers names from this text; names from separate ParseTemplates() calls are not compared
    // here.
    if (name == name_) return Fail(line, fmt::format("template \"{}\" defined twice", name));
    for (const Tree& d : defines_) {
      if (d.name == name) return Fail(line, fmt::format("template \"{}\" defined twice", name));
    }
    defines_.push_back({name, std::string(name_), std::move(*body)});
    return {};
  }

  // Shadowing needs no care here, because the search asks whether the name exists and not which
  // declaration it means.
  bool Declared(std::string_view v) const {
    for (const std::string& d : vars_) {
      if (d == v) return true;
    }
    return false;
  }

  // A pipeline up to (not including) `stop`, declaring at most `max_decl` variables.
  Result<Pipeline> Pipe(int max_decl, std::string_view what, Tok stop) {
    Pipeline p;
    // Looks ahead before consuming: a variable that is not followed by ":=", or by a comma, a
    // second variable and ":=" where two are allowed, is an operand, and the cursor stays put for
    // CommandAt().
    if (max_decl > 0 && PeekIs(Tok::kVariable)) {
      if (PeekIs(Tok::kDeclare, 1)) {
        p.decl.push_back(Peek().text);
        pos_ += 2;
      } else if (max_decl > 1 && PeekIs(Tok::kComma, 1) && PeekIs(Tok::kVariable, 2) &&
                 PeekIs(Tok::kDeclare, 3)) {
        p.decl.push_back(Peek().text);
        p.decl.push_back(Peek(2).text);
        pos_ += 4;
      }
    }
    while (true) {
      if (AtEof()) return Fail("unclosed action");
      if (PeekIs(stop)) break;
      auto cmd = CommandAt(stop);
      if (!cmd) return std::unexpected(cmd.error());
      // {{.Name | len}} passes, while {{len .A | .B}} fails. Reading operands[0] needs no size
      // check, as CommandAt() refuses an empty command.
      if (!p.commands.empty() && cmd->operands[0].kind != Operand::Kind::kFunc) {
        return Fail("a pipeline stage after | must be a function");
      }
      p.commands.push_back(std::move(*cmd));
      if (PeekIs(Tok::kPipe)) {
        ++pos_;
        // Without this check {{.A | }} would pass, since the loop would take the stop token as a
        // normal end.
        if (PeekIs(stop)) return Fail("missing command after |");
      } else if (!PeekIs(stop)) {
        return Fail(fmt::format("unexpected token in {}", what));
      }
    }
    if (p.commands.empty()) return Fail(fmt::format("missing value for {}", what));
    // Declared after the commands are parsed, so {{$x := $x}} reads an earlier $x, or fails if
    // there is none.
    for (std::string& d : p.decl) vars_.push_back(d);
    return p;
  }

  Result<Command> CommandAt(Tok stop) {
    Command c;
    while (!AtEof() && !PeekIs(stop) && !PeekIs(Tok::kPipe)) {
      auto op = OperandAt();
      if (!op) return std::unexpected(op.error());
      c.operands.push_back(std::move(*op));
    }
    if (AtEof()) return Fail("unclosed action");
    if (c.operands.empty()) return Fail("missing value for command");
    // Operands after the first are arguments, so {{.A .B}} fails here. The number of arguments a
    // function gets is not checked at this point.
    if (c.operands[0].kind != Operand::Kind::kFunc && c.operands.size() > 1) {
      return Fail("can't give an argument to a value that is not a function");
    }
    return c;
  }

  // Reads one term and the fields attached to it. Each successful case leaves the cursor on the
  // term's last token, which is skipped after the switch; for a parenthesis that is the ")" where
  // the inner Pipe() stopped.
  Result<Operand> OperandAt() {
    const Token& t = toks_[pos_];
    Operand op;
    switch (t.kind) {
      case Tok::kDot:
        op.kind = Operand::Kind::kDot;
        break;
      case Tok::kField:
        op.kind = Operand::Kind::kField;
        op.fields.push_back(t.text);
        break;
      case Tok::kVariable:
        if (!Declared(t.text)) return Fail(fmt::format("undefined variable \"${}\"", t.text));
        op.kind = Operand::Kind::kVariable;
        op.name = t.text;
        break;
      case Tok::kString:
        op.kind = Operand::Kind::kLiteral;
        op.literal = t.text;
        break;
      case Tok::kNumber: {
        std::string_view s = t.text;
        // from_chars accepts a minus but no plus. The pointer check below rejects leftovers, as
        // "12ab" stops after 12, and `ec` catches values outside 64 bits, such as
        // 9223372036854775808.
        if (s.starts_with('+')) s.remove_prefix(1);
        std::int64_t n = 0;
        auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
        if (ec != std::errc() || ptr != s.data() + s.size()) {
          return Fail(fmt::format("bad number syntax: {}", t.text));
        }
        op.kind = Operand::Kind::kLiteral;
        op.literal = n;
        break;
      }
      case Tok::kIdent:
        // The order of these tests sets precedence: constants, keywords, the caller's table, then
        // built-ins. A table function therefore replaces a built-in of the same name, but one
        // called "nil" or "range" can never be reached.
        if (t.text == "true" || t.text == "false") {
          op.kind = Operand::Kind::kLiteral;
          op.literal = t.text == "true";
        } else if (t.text == "nil") {
          op.kind = Operand::Kind::kLiteral;
        } else if (IsKeyword(t.text)) {
          return Fail(fmt::format("unexpected keyword \"{}\"", t.text));
        } else if (auto f = funcs_.find(t.text); f != funcs_.end()) {
          op.kind = Operand::Kind::kFunc;
          op.name = t.text;
          // The operand keeps the address of the table's entry, not a copy, so the table must
          // outlive the trees.
          op.func = &f->second;
        } else if (auto b = FindBuiltin(t.text)) {
          op.kind = Operand::Kind::kFunc;
          op.name = t.text;
          op.builtin = b;
        } else {
          return Fail(fmt::format("function \"{}\" not defined", t.text));
        }
        break;
      case Tok::kLParen: {
        // Parentheses and branches count toward the same limit. The level ends with this case, so
        // parentheses side by side do not add up.
        NestingLevel level(depth_);
        if (level.Exceeds(kMaxNesting)) return FailTooDeep(t.line);
        ++pos_;
        auto pipe = Pipe(0, "parenthesized pipeline", Tok::kRParen);
        if (!pipe) return std::unexpected(pipe.error());
        op.kind = Operand::Kind::kPipeline;
        op.pipeline = std::make_shared<const Pipeline>(std::move(*pipe));
        break;
      }
      default:
        return Fail("unexpected token in operand");
    }
    ++pos_;
    // Without whitespace before it, a field joins the chain: "$x.A.B" gets the fields A and B, and
    // "(index .M 1).Name" applies Name to the result of the call. After a space, ".B" is left to
    // become the next operand.
    while (PeekIs(Tok::kField) && !Peek().spaced) {
      if (op.kind == Operand::Kind::kLiteral || op.kind == Operand::Kind::kFunc) {
        return Fail(fmt::format("unexpected .{} after a constant or function", Peek().text));
      }
      op.fields.push_back(Peek().text);
      ++pos_;
    }
    return op;
  }

  std::string_view name_;
  std::vector<Token> toks_;
  const Funcs& funcs_;
  size_t pos_ = 0;
  // Names in scope without their "$", innermost last. Branch() cuts it back and Define() swaps it
  // out for the length of a body.
  std::vector<std::string> vars_;
  std::vector<Tree> defines_;
  // Branches and parentheses open at the cursor, raised and lowered by NestingLevel.
  int depth_ = 0;
};

}  // namespace

std::expected<std::vector<Tree>, std::string> ParseTemplates(std::string_view name,
                                                             std::string_view text,
                                                             const Funcs& funcs) {
  auto toks = Lex(text);
  // Lexer errors already start with a line, so putting the name in front gives them the shape of
  // the parser's own, as in "template: page:3: unclosed action".
  if (!toks) return std::unexpected(fmt::format("template: {}:{}", name, toks.error()));
  return Parser(name, std::move(*toks), funcs).Run();
}

}  // namespace tmpl
