// The template engine: parsing any text (lexer and parser), preparing the escaping, and
// running what prepared on data read from the rest of the input.
//
// Input: template text, NUL, data. Data is one value in a prefix code: 'n' null, 't' true,
// 'f' false, 'i' and eight bytes an integer, 's' and a length byte a text, 'l' and a count
// byte a list, 'r' and a count byte a record of (name text, value) pairs. Anything else,
// or the end of the input, reads as null.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/check.hpp"
#include "fuzz/split.hpp"
#include "internal/uzonps/pesquisa/templates.hpp"
#include "lib/tmpl/template_set.hpp"
#include "lib/tmpl/value.hpp"

namespace {

class DataReader {
 public:
  explicit DataReader(std::string_view s) : s_(s) {}

  tmpl::Value Read(int depth = 0) {
    if (s_.empty() || depth > 8) return {};
    char tag = Byte();
    switch (tag) {
      case 't':
        return true;
      case 'f':
        return false;
      case 'i': {
        std::uint64_t u = 0;
        std::string_view b = Bytes(8);
        std::memcpy(&u, b.data(), b.size());
        return static_cast<std::int64_t>(u);
      }
      case 's':
        return Text();
      case 'l': {
        tmpl::List l;
        for (int n = Count(); n > 0 && !s_.empty(); --n) l.push_back(Read(depth + 1));
        return l;
      }
      case 'r': {
        tmpl::Record r;
        for (int n = Count(); n > 0 && !s_.empty(); --n) {
          std::string name = Text();
          r.push_back({std::move(name), Read(depth + 1)});
        }
        return r;
      }
      default:
        return {};
    }
  }

 private:
  char Byte() {
    if (s_.empty()) return 0;
    char c = s_.front();
    s_.remove_prefix(1);
    return c;
  }
  int Count() { return static_cast<unsigned char>(Byte()); }
  std::string_view Bytes(std::size_t n) {
    std::string_view b = s_.substr(0, n);
    s_.remove_prefix(b.size());
    return b;
  }
  std::string Text() { return std::string(Bytes(static_cast<std::size_t>(Count()))); }

  std::string_view s_;
};

// The pages' own functions but "seq": its ranges of up to 10,000 items, nested, make
// inputs that only take long.
tmpl::Funcs PageFuncs() {
  tmpl::Funcs f = uzonps::FuncoesTemplates();
  f.erase("seq");
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tmpl::Funcs funcs = PageFuncs();
  std::string_view in = fuzz::AsText(data, size);
  std::string_view text = fuzz::TakePart(in);

  tmpl::TemplateSet set(funcs);
  if (!set.Parse("t", text)) return 0;
  if (!set.Prepare()) return 0;
  tmpl::Value value = DataReader(in).Read();
  std::string out = "kept";
  if (!set.Execute("t", value, out)) FUZZ_CHECK(out == "kept");
  return 0;
}
