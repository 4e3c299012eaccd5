/*
 * Walks a prepared template tree and appends its output to one string. ExecuteTree builds an
 * Executor for a single run; Run opens a template with fresh variables, and List, At and Nested
 * carry out its nodes in order. Pipelines are evaluated through Pipe, CommandAt and OperandAt, and
 * an action's result passes through the escapers already stored on its node. Variables live on one
 * stack that a block cuts back when it ends. The first failure stops the walk and travels up as a
 * finished message.
 */
#include "lib/tmpl/exec.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "lib/tmpl/builtins.hpp"
#include "lib/tmpl/escapers.hpp"
#include "lib/tmpl/nesting.hpp"

// g++ 12 at -O2 under ThreadSanitizer takes a moved-from std::variant holding the Trusted
// alternative for uninitialised when a range key is stored (a false positive).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace tmpl {
namespace {

// Deep enough for any real page; shallow enough that runaway recursion ends with an
// error long before it could exhaust a thread stack.
constexpr int kMaxDepth = 100;

template <class T>
using Result = std::expected<T, std::string>;

// Error paths may leave the counters raised. That is harmless while an Executor serves one run, as
// in ExecuteTree, but one must not be reused after a failure.
class Executor {
 public:
  Executor(const Prepared& p, std::string& out) : p_(p), out_(out) {}

  Result<void> Run(const Tree& t, const Value& dot) {
    // The count is raised before the test, so 100 templates may be open at once and entering the
    // 101st fails.
    if (++depth_ > kMaxDepth) {
      return std::unexpected(
          fmt::format("template: {}: executing \"{}\": exceeded maximum "
                      "template depth ({})",
                      t.source, t.name, kMaxDepth));
    }
    // The caller's tree, line and variables are put back after the list, so a later error in the
    // caller names its own place. The called template sees none of the caller's variables.
    const Tree* saved_tree = std::exchange(tree_, &t);
    int saved_line = line_;
    std::vector<Var> saved_vars = std::exchange(vars_, {});
    // The empty name is "$" on its own, bound to the value the template was called with. Only a
    // reference is kept, so `dot` must live until Run returns.
    vars_.push_back(Var::Ref("", dot));
    auto r = List(t.root, dot);
    vars_ = std::move(saved_vars);
    tree_ = saved_tree;
    line_ = saved_line;
    --depth_;
    return r;
  }

 private:
  // A variable refers to a value that outlives it (the data, a range element) or owns
  // one that a pipeline computed.
  struct Var {
    std::string_view name;
    std::optional<Value> owned;
    const Value* ref = nullptr;
    static Var Ref(std::string_view n, const Value& v) { return {n, std::nullopt, &v}; }
    static Var Own(std::string_view n, Value v) { return {n, std::move(v), nullptr}; }
    const Value& get() const { return owned ? *owned : *ref; }
  };

  std::unexpected<std::string> Fail(std::string_view msg) const {
    return std::unexpected(fmt::format("template: {}:{}: executing \"{}\": {}", tree_->source,
                                       line_, tree_->name, msg));
  }

  // Blocks, parenthesised pipelines and template calls nest on the thread's stack: a
  // template within the parser's limit that calls others (or itself) could still add up.
  Result<void> Enter() {
    // After each successful Enter the caller must lower nesting_ again once the nested part
    // returns, or a long but flat template would reach the limit.
    if (++nesting_ > kMaxNesting) {
      return Fail(fmt::format("nesting deeper than {} levels", kMaxNesting));
    }
    return {};
  }

  Result<void> List(const NodeList& list, const Value& dot) {
    for (const Node& n : list) {
      line_ = n.line;
      if (auto r = At(n, dot); !r) return r;
    }
    return {};
  }

  Result<void> At(const Node& n, const Value& dot) {
    if (auto* t = std::get_if<TextNode>(&n.v)) {
      out_ += t->text;
      return {};
    }
    if (auto* a = std::get_if<ActionNode>(&n.v)) {
      // A dropped action is not evaluated at all, so its functions are not called.
      if (a->dropped) return {};
      auto v = Pipe(a->pipe, dot, true);
      if (!v) return std::unexpected(v.error());
      if (!a->escapers.empty()) AppendEscaped(a->escapers, *v, out_);
      return {};
    }
    if (auto e = Enter(); !e) return e;
    auto r = Nested(n, dot);
    --nesting_;
    return r;
  }

  Result<void> Nested(const Node& n, const Value& dot) {
    if (auto* b = std::get_if<BranchNode>(&n.v)) return Branch(*b, dot);
    const auto& t = std::get<TemplateNode>(n.v);
    Value arg;
    if (t.pipe) {
      auto v = Pipe(*t.pipe, dot, false);
      if (!v) return std::unexpected(v.error());
      arg = std::move(*v);
    }
    return Run(p_.trees[t.target], arg);
  }

  Result<void> Branch(const BranchNode& b, const Value& dot) {
    // Taken before the pipeline runs, so the resize below drops variables declared in the block's
    // head as well as those of its body.
    size_t mark = vars_.size();
    // A range must not declare here: Pipe would bind the names to the whole sequence, while Range
    // binds them to each key and element.
    auto v = Pipe(b.pipe, dot, b.kind != BranchNode::Kind::kRange);
    if (!v) return std::unexpected(v.error());
    Result<void> r;
    // `v` stays in this frame while the body runs, which keeps a `with` dot and references to
    // range elements valid.
    if (b.kind == BranchNode::Kind::kRange) {
      r = Range(b, *v, dot, mark);
    } else if (v->Truthy()) {
      r = List(b.list, b.kind == BranchNode::Kind::kWith ? *v : dot);
    } else {
      r = List(b.else_list, dot);
    }
    vars_.resize(mark);
    return r;
  }

  Result<void> Range(const BranchNode& b, const Value& seq, const Value& dot, size_t mark) {
    auto iteration = [&](Value key, const Value& elem) -> Result<void> {
      // Every pass starts from the same stack, so a variable declared in the body does not survive
      // into the next pass.
      vars_.resize(mark);
      if (b.pipe.decl.size() == 1) vars_.push_back(Var::Ref(b.pipe.decl[0], elem));
      if (b.pipe.decl.size() == 2) {
        // The key is made for this pass alone, so the variable owns it; the element stays in `seq`
        // and is only referred to.
        vars_.push_back(Var::Own(b.pipe.decl[0], std::move(key)));
        vars_.push_back(Var::Ref(b.pipe.decl[1], elem));
      }
      return List(b.list, elem);
    };
    size_t count = 0;
    switch (seq.kind()) {
      case Value::Kind::kNull:
        break;
      case Value::Kind::kList:
        for (const Value& e : seq.AsList()) {
          if (auto r = iteration(static_cast<std::int64_t>(count++), e); !r) return r;
        }
        break;
      case Value::Kind::kRecord:
        for (const Field& f : seq.AsRecord()) {
          ++count;
          if (auto r = iteration(f.name, f.value); !r) return r;
        }
        break;
      default:
        return Fail(fmt::format("range can't iterate over {}", KindName(seq.kind())));
    }
    if (count == 0) return List(b.else_list, dot);
    return {};
  }

  // Each result becomes the last argument of the next command, so a | f x calls f(x, a). There
  // must be at least one command, as the final value is read without a check.
  Result<Value> Pipe(const Pipeline& p, const Value& dot, bool declare) {
    std::optional<Value> piped;
    for (const Command& c : p.commands) {
      auto v = CommandAt(c, dot, piped ? &*piped : nullptr);
      if (!v) return v;
      piped = std::move(*v);
    }
    if (declare) {
      for (const std::string& d : p.decl) vars_.push_back(Var::Own(d, *piped));
    }
    return std::move(*piped);
  }

  Result<Value> CommandAt(const Command& c, const Value& dot, const Value* piped) {
    const Operand& head = c.operands[0];
    if (head.kind != Operand::Kind::kFunc) return OperandAt(head, dot);
    std::span<const Operand> rest(c.operands.begin() + 1, c.operands.end());
    // Must come before the loop below, which evaluates every argument.
    if (head.builtin == Builtin::kAnd || head.builtin == Builtin::kOr) {
      return AndOr(head, rest, dot, piped);
    }
    std::vector<Value> args;
    args.reserve(rest.size() + 1);
    for (const Operand& o : rest) {
      auto v = OperandAt(o, dot);
      if (!v) return v;
      args.push_back(std::move(*v));
    }
    if (piped) args.push_back(*piped);
    return Call(head, args);
  }

  // "and" and "or" evaluate their arguments only until one decides.
  Result<Value> AndOr(const Operand& head, std::span<const Operand> rest, const Value& dot,
                      const Value* piped) {
    bool is_or = head.builtin == Builtin::kOr;
    if (rest.empty() && !piped)
      return Fail(fmt::format("{} needs at least one argument", head.name));
    Value last;
    for (const Operand& o : rest) {
      auto v = OperandAt(o, dot);
      if (!v) return v;
      // "or" stops at the first truthy argument and "and" at the first falsy one. The argument
      // itself is the result, not a boolean.
      if (v->Truthy() == is_or) return v;
      last = std::move(*v);
    }
    // The piped value counts as the last argument, so when no other has decided, it is the result
    // whatever its truth.
    if (piped) return *piped;
    return last;
  }

  Result<Value> Call(const Operand& f, std::span<const Value> args) {
    if (f.func) {
      auto r = (*f.func)(args);
      if (!r) return Fail(fmt::format("error calling {}: {}", f.name, r.error().Message()));
      return std::move(*r);
    }
    auto r = CallBuiltin(*f.builtin, args);
    if (!r) return Fail(fmt::format("error calling {}: {}", f.name, r.error()));
    return r;
  }

  Result<Value> OperandAt(const Operand& o, const Value& dot) {
    switch (o.kind) {
      case Operand::Kind::kDot:
      case Operand::Kind::kField:
        return Fields(dot, o.fields);
      case Operand::Kind::kVariable:
        // Searched from the newest, so an inner declaration hides an outer one of the same name.
        for (auto it = vars_.rbegin(); it != vars_.rend(); ++it) {
          if (it->name == o.name) return Fields(it->get(), o.fields);
        }
        return Fail(fmt::format("undefined variable \"${}\"", o.name));
      case Operand::Kind::kLiteral:
        return o.literal;
      case Operand::Kind::kFunc:
        return Call(o, {});
      case Operand::Kind::kPipeline: {
        if (auto e = Enter(); !e) return std::unexpected(e.error());
        auto v = Pipe(*o.pipeline, dot, false);
        --nesting_;
        if (!v) return v;
        return Fields(*v, o.fields);
      }
    }
    return Fail("bad operand");
  }

  // Follows the names through nested records by pointer and copies only the value at the end.
  // Without names that is the base itself. A missing field is an error, not null.
  Result<Value> Fields(const Value& base, const std::vector<std::string>& fields) {
    const Value* cur = &base;
    for (const std::string& f : fields) {
      if (cur->kind() != Value::Kind::kRecord) {
        return Fail(fmt::format("can't evaluate field {} of {}", f, KindName(cur->kind())));
      }
      const Value* next = cur->Find(f);
      if (!next) return Fail(fmt::format("record has no field {}", f));
      cur = next;
    }
    return *cur;
  }

  const Prepared& p_;
  std::string& out_;
  std::vector<Var> vars_;
  const Tree* tree_ = nullptr;
  int line_ = 0;
  int depth_ = 0;    // template calls
  int nesting_ = 0;  // blocks, parenthesised pipelines and template calls
};

}  // namespace

std::expected<void, std::string> ExecuteTree(const Prepared& p, std::size_t index,
                                             const Value& data, std::string& out) {
  return Executor(p, out).Run(p.trees[index], data);
}

}  // namespace tmpl
