/*
 * Looks up built-in functions by name and runs them on arguments that are already evaluated.
 * FindBuiltin turns a name into a Builtin code, and CallBuiltin dispatches on that code, checks
 * the argument count and leaves comparing, indexing and printing to helpers. A wrong count or an
 * unsuitable kind comes back as error text in the std::expected result. No state is kept between
 * calls.
 */
#include "lib/tmpl/builtins.hpp"

#include <fmt/format.h>

namespace tmpl {
namespace {

using Result = std::expected<Value, std::string>;

std::unexpected<std::string> Fail(std::string msg) { return std::unexpected(std::move(msg)); }

bool IsBasic(const Value& v) {
  return v.kind() != Value::Kind::kList && v.kind() != Value::Kind::kRecord;
}

// Equality of null, bool, int and text; null equals only null, other kinds must match.
std::expected<bool, std::string> Equal(const Value& a, const Value& b) {
  if (!IsBasic(a) || !IsBasic(b))
    return std::unexpected("eq: lists and records are not comparable");
  // Null is settled before the kinds are compared, so null against an int is plainly unequal and
  // not a type error.
  if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
  if (a.kind() != b.kind()) {
    return std::unexpected(fmt::format("eq: incompatible types for comparison: {} and {}",
                                       KindName(a.kind()), KindName(b.kind())));
  }
  return a == b;
}

// -1, 0 or 1 for two ints or two texts.
std::expected<int, std::string> Order(const Value& a, const Value& b) {
  if (a.kind() == Value::Kind::kInt && b.kind() == Value::Kind::kInt) {
    // Subtracting the two tests gives the sign without the overflow that a - b could have: 3 and 5
    // give 0 - 1 = -1.
    return (a.AsInt() > b.AsInt()) - (a.AsInt() < b.AsInt());
  }
  if (a.kind() == Value::Kind::kText && b.kind() == Value::Kind::kText) {
    int c = a.AsText().compare(b.AsText());
    return (c > 0) - (c < 0);
  }
  return std::unexpected(fmt::format("incompatible types for comparison: {} and {}",
                                     KindName(a.kind()), KindName(b.kind())));
}

Result Compare(Builtin b, std::span<const Value> args) {
  if (args.size() != 2) return Fail("comparison needs two arguments");
  auto o = Order(args[0], args[1]);
  if (!o) return Fail(o.error());
  switch (b) {
    case Builtin::kLt:
      return *o < 0;
    case Builtin::kLe:
      return *o <= 0;
    case Builtin::kGt:
      return *o > 0;
    // This is kGe: CallBuiltin passes only the four ordering codes.
    default:
      return *o >= 0;
  }
}

// Goes one level deeper per key: a list, then 1, then "name" gives the field "name" of the list's
// second item. With no keys the first argument comes back as it is.
Result Index(std::span<const Value> args) {
  if (args.empty()) return Fail("index needs at least one argument");
  Value cur = args[0];
  for (const Value& key : args.subspan(1)) {
    if (cur.kind() == Value::Kind::kList) {
      if (key.kind() != Value::Kind::kInt) return Fail("index of a list must be an int");
      const List& l = cur.AsList();
      if (key.AsInt() < 0 || static_cast<std::uint64_t>(key.AsInt()) >= l.size()) {
        return Fail(fmt::format("index out of range: {}", key.AsInt()));
      }
      // `l` may refer to storage that `cur` holds, so the item is taken out before `cur` is
      // overwritten.
      Value next = l[key.AsInt()];
      cur = std::move(next);
    } else if (cur.kind() == Value::Kind::kRecord) {
      if (key.kind() != Value::Kind::kText) return Fail("index of a record must be a text");
      const Value* f = cur.Find(key.AsText());
      // A missing field gives a default-constructed Value, whereas a list index out of range is an
      // error.
      Value next = f ? *f : Value();
      cur = std::move(next);
    } else {
      return Fail(fmt::format("can't index item of type {}", KindName(cur.kind())));
    }
  }
  return cur;
}

// Operands are separated by a space when neither of them is a text.
Result Print(std::span<const Value> args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    // The arguments 1, 2, "a", 3 print as "1 2a3": only the first pair has no text in it. Only
    // kText counts here, so a kTrusted value next to an int gets a space.
    if (i > 0 && args[i].kind() != Value::Kind::kText && args[i - 1].kind() != Value::Kind::kText) {
      out.push_back(' ');
    }
    AppendText(args[i], out);
  }
  return out;
}

}  // namespace

std::optional<Builtin> FindBuiltin(std::string_view name) {
  static constexpr std::pair<std::string_view, Builtin> kNames[] = {
      {"and", Builtin::kAnd}, {"or", Builtin::kOr},       {"not", Builtin::kNot},
      {"len", Builtin::kLen}, {"index", Builtin::kIndex}, {"print", Builtin::kPrint},
      {"eq", Builtin::kEq},   {"ne", Builtin::kNe},       {"lt", Builtin::kLt},
      {"le", Builtin::kLe},   {"gt", Builtin::kGt},       {"ge", Builtin::kGe}};
  for (auto [n, b] : kNames) {
    if (n == name) return b;
  }
  return std::nullopt;
}

std::expected<Value, std::string> CallBuiltin(Builtin b, std::span<const Value> args) {
  switch (b) {
    case Builtin::kNot:
      if (args.size() != 1) return Fail("not needs one argument");
      return !args[0].Truthy();
    case Builtin::kLen:
      if (args.size() != 1) return Fail("len needs one argument");
      switch (args[0].kind()) {
        case Value::Kind::kText:
          return static_cast<std::int64_t>(args[0].AsText().size());
        case Value::Kind::kTrusted:
          return static_cast<std::int64_t>(args[0].AsTrusted().size());
        case Value::Kind::kList:
          return static_cast<std::int64_t>(args[0].AsList().size());
        case Value::Kind::kRecord:
          return static_cast<std::int64_t>(args[0].AsRecord().size());
        default:
          return Fail(fmt::format("len of {}", KindName(args[0].kind())));
      }
    case Builtin::kIndex:
      return Index(args);
    case Builtin::kPrint:
      return Print(args);
    case Builtin::kEq:
    case Builtin::kNe: {
      if (args.size() < 2) return Fail("eq needs at least two arguments");
      bool any = false;
      // The first argument is compared with each of the others, and one match is enough for eq.
      // The loop goes on after a match, so 1 against 1 and "a" still fails on the mismatched
      // kinds.
      for (const Value& other : args.subspan(1)) {
        auto e = Equal(args[0], other);
        if (!e) return Fail(e.error());
        any = any || *e;
      }
      if (b == Builtin::kNe && args.size() != 2) return Fail("ne needs two arguments");
      return b == Builtin::kEq ? any : !any;
    }
    case Builtin::kLt:
    case Builtin::kLe:
    case Builtin::kGt:
    case Builtin::kGe:
      return Compare(b, args);
    case Builtin::kAnd:
    case Builtin::kOr:
      // This check must come first, as args.size() - 1 below would wrap around on an empty span.
      if (args.empty()) return Fail("and/or need at least one argument");
      // "or" returns its first truthy argument and "and" its first one that is not, as the value
      // itself and not as a bool. The last argument is returned untested, since it decides the
      // result either way.
      for (const Value& v : args.first(args.size() - 1)) {
        if (v.Truthy() == (b == Builtin::kOr)) return v;
      }
      return args.back();
  }
  return Fail("unknown built-in");
}

}  // namespace tmpl
