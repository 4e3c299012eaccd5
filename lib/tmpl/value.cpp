/*
 * Looks up record fields, decides truth and renders plain text, each by switching on the kind,
 * which is the index of the variant's current alternative. Each case calls the accessor of its own
 * kind, since std::get throws on another. AppendText recurses through lists and records into one
 * shared string, and ToText starts it on an empty one.
 */
#include "lib/tmpl/value.hpp"

namespace tmpl {

// Scans in field order, so the first of two fields with the same name wins. The pointer aims into
// this record and is good only while the record lives unchanged.
const Value* Value::Find(std::string_view name) const {
  if (kind() != Kind::kRecord) return nullptr;
  for (const Field& f : AsRecord()) {
    if (f.name == name) return &f.value;
  }
  return nullptr;
}

bool Value::Truthy() const {
  switch (kind()) {
    case Kind::kNull:
      return false;
    case Kind::kBool:
      return AsBool();
    case Kind::kInt:
      return AsInt() != 0;
    case Kind::kText:
      return !AsText().empty();
    case Kind::kList:
      return !AsList().empty();
    case Kind::kRecord:
      // Holds for a record without fields too, unlike an empty list.
      return true;
    case Kind::kTrusted:
      return !AsTrusted().empty();
  }
  return false;
}

std::string_view KindName(Value::Kind k) {
  switch (k) {
    case Value::Kind::kNull:
      return "null";
    case Value::Kind::kBool:
      return "bool";
    case Value::Kind::kInt:
      return "int";
    case Value::Kind::kText:
      return "text";
    case Value::Kind::kList:
      return "list";
    case Value::Kind::kRecord:
      return "record";
    case Value::Kind::kTrusted:
      return "trusted";
  }
  return "?";
}

void AppendText(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      return;
    case Value::Kind::kBool:
      out += v.AsBool() ? "true" : "false";
      return;
    case Value::Kind::kInt:
      out += std::to_string(v.AsInt());
      return;
    case Value::Kind::kText:
      out += v.AsText();
      return;
    case Value::Kind::kTrusted:
      out += v.AsTrusted();
      return;
    case Value::Kind::kList: {
      out.push_back('[');
      bool first = true;
      for (const Value& e : v.AsList()) {
        // The space depends on position, not on what was printed, so a null still leaves its gap:
        // 1, null, 2 prints as "[1  2]" with two spaces.
        if (!first) out.push_back(' ');
        first = false;
        AppendText(e, out);
      }
      out.push_back(']');
      return;
    }
    case Value::Kind::kRecord: {
      out.push_back('{');
      bool first = true;
      // Field names are left out: a=1, b=true prints as "{1 true}".
      for (const Field& f : v.AsRecord()) {
        if (!first) out.push_back(' ');
        first = false;
        AppendText(f.value, out);
      }
      out.push_back('}');
      return;
    }
  }
}

std::string ToText(const Value& v) {
  std::string out;
  AppendText(v, out);
  return out;
}

}  // namespace tmpl
