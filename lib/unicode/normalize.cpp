/*
 * Repairs text and decomposes it through utf8proc, and reads general categories from the same
 * library. Running NFD and then dropping what IsNonspacingMark accepts turns "é" into "e".
 */
#include "lib/unicode/normalize.hpp"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "lib/unicode/utf8.hpp"

namespace unicode {

std::string NFD(std::string_view s) {
  const std::string valid = ToValidUTF8(s);
  utf8proc_uint8_t* raw = nullptr;
  // Without UTF8PROC_NULLTERM the given length counts, so a zero byte inside the text does not end
  // it.
  const utf8proc_ssize_t n =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(valid.data()),
                   static_cast<utf8proc_ssize_t>(valid.size()), &raw,
                   static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE));
  // utf8proc_map allocates its result with malloc; the owner frees it on return and on the throw
  // below.
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> out(raw, &std::free);
  // The input is valid UTF-8 by now, so only memory exhaustion can fail here.
  if (n < 0) throw std::runtime_error(utf8proc_errmsg(n));
  return std::string(reinterpret_cast<const char*>(out.get()), static_cast<std::size_t>(n));
}

bool IsNonspacingMark(char32_t r) {
  return utf8proc_category(static_cast<utf8proc_int32_t>(r)) == UTF8PROC_CATEGORY_MN;
}

}  // namespace unicode
