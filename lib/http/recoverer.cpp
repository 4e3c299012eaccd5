/*
 * Wraps the handlers inside it in a try block. When an exception escapes, FaultValue puts it into
 * words, Report writes it out with the recorded throw stack, and the client then gets its answer.
 */
#include "lib/http/recoverer.hpp"

#include <cxxabi.h>
#include <unistd.h>

#include <exception>
#include <string>
#include <typeinfo>

#include "lib/http/detail/throw_trace.hpp"

namespace http {

namespace {

// Called inside a catch block: the type and, for a std::exception, the message.
std::string FaultValue() {
  try {
    // Throws the exception in flight again so the clauses below can sort it by type; outside a
    // catch block this would end the process.
    throw;
  } catch (const std::exception& e) {
    return detail::Demangle(typeid(e).name()) + ": " + e.what();
  } catch (...) {
    const std::type_info* t = abi::__cxa_current_exception_type();
    // The type is null for a foreign exception, one not thrown by C++ code.
    return t ? detail::Demangle(t->name()) : "unknown fault";
  }
}

void Report(const std::string& value) {
  bool colour = isatty(STDOUT_FILENO) == 1;
  auto paint = [&](const char* code, const std::string& s) {
    return colour ? std::string("\x1b[") + code + "m" + s + "\x1b[0m" : s;
  };
  std::string out = "\n" + paint("1;31", "fault: " + value) + "\n\n";
  for (const detail::StackFrame& f : detail::LastThrowTrace()) {
    out += " -> " + paint("1", f.function) + "\n";
    if (!f.file.empty()) out += "    " + paint("2", f.file + ":" + std::to_string(f.line)) + "\n";
  }
  out += "\n";
  // One write, so concurrent reports do not interleave.
  for (std::size_t done = 0; done < out.size();) {
    ssize_t n = write(STDERR_FILENO, out.data() + done, out.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

Middleware Recoverer() {
  return [](Handler next) -> Handler {
    return [next = std::move(next)](ResponseWriter& w, Request& r) {
      try {
        next(w, r);
      } catch (const AbortHandler&) {
        // Must come before the catch-all clause, which would turn it into a report and a 500.
        throw;
      } catch (...) {
        Report(FaultValue());
        // After an upgrade the connection may carry another protocol, where a status line would be
        // stray bytes.
        if (r.headers.Get("Connection") != "Upgrade") w.WriteHeader(500);
      }
    };
  };
}

}  // namespace http
