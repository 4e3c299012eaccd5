/*
 * Records the call stack at each C++ throw and turns it into named frames on request. The
 * interposed __cxa_throw only stores raw return addresses in a per-thread record; the slow symbol
 * lookup waits until LastThrowTrace is called on that same thread. Each address is looked up in
 * the debug information, then in the symbol table, and is printed as a number if both fail.
 */
#include "lib/http/detail/throw_trace.hpp"

#include <backtrace.h>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace {

struct ThrowSite {
  // Deeper stacks are cut at 48 addresses, losing the outermost callers.
  std::array<void*, 48> pcs;
  int count = 0;
};

thread_local ThrowSite last_throw;

}  // namespace

namespace __cxxabiv1 {

// Interposes the runtime's throw: record the stack, then throw as usual.
extern "C" void __cxa_throw(void* obj, std::type_info* type, void (*dtor)(void*)) {
  last_throw.count = backtrace(last_throw.pcs.data(), static_cast<int>(last_throw.pcs.size()));
  using Throw = void (*)(void*, std::type_info*, void (*)(void*));
  // RTLD_NEXT finds the definition that follows this one in the search order, the runtime's own; a
  // plain lookup could find this function again and recurse.
  static const Throw next = reinterpret_cast<Throw>(dlsym(RTLD_NEXT, "__cxa_throw"));
  if (!next) std::abort();
  next(obj, type, dtor);
  __builtin_unreachable();
}

}  // namespace __cxxabiv1

namespace http::detail {

namespace {

backtrace_state* Symbols() {
  // Created once and shared by all threads, hence the 1, which asks libbacktrace for a thread-safe
  // state.
  static backtrace_state* state = backtrace_create_state(
      nullptr, 1, [](void*, const char*, int) {}, nullptr);
  return state;
}

void Ignore(void*, const char*, int) {}

}  // namespace

std::string Demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> out(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

std::vector<StackFrame> LastThrowTrace() {
  std::vector<StackFrame> frames;
  // Frame 0 is the interposed throw itself.
  for (int i = 1; i < last_throw.count; ++i) {
    // A return address points after the call; one byte back lies inside it.
    auto pc = reinterpret_cast<std::uintptr_t>(last_throw.pcs[i]) - 1;
    // One address can yield several frames, one for each inlined function, so growth of the list
    // tells whether any was found.
    std::size_t before = frames.size();
    backtrace_pcinfo(
        Symbols(), pc,
        [](void* data, std::uintptr_t, const char* file, int line, const char* fn) -> int {
          if (!fn) return 0;
          auto* out = static_cast<std::vector<StackFrame>*>(data);
          out->push_back({Demangle(fn), file ? file : "", line});
          return 0;
        },
        Ignore, &frames);
    if (frames.size() != before) continue;
    StackFrame f;
    backtrace_syminfo(
        Symbols(), pc,
        [](void* data, std::uintptr_t, const char* sym, std::uintptr_t, std::uintptr_t) {
          if (sym) static_cast<StackFrame*>(data)->function = Demangle(sym);
        },
        Ignore, &f);
    if (f.function.empty()) {
      std::array<char, 32> addr;
      std::snprintf(addr.data(), addr.size(), "%#zx", static_cast<std::size_t>(pc));
      f.function = addr.data();
    }
    frames.push_back(std::move(f));
  }
  return frames;
}

}  // namespace http::detail
