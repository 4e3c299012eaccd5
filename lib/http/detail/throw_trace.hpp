#pragma once
// Where the exception being handled was thrown.
//
// Every C++ throw in the process records the call stack of its thread (a few microseconds,
// no allocation), so that a fault report can list the frames from the throw outward, which
// a catch site no longer sees. Records are per thread; a later throw on the same thread
// replaces the record. Thread-safe.
//
// Linking this library interposes the C++ runtime's __cxa_throw for the whole binary: every
// throw anywhere in it, in any library, takes the stack walk before it unwinds.
#include <string>
#include <vector>

namespace http::detail {

struct StackFrame {
  std::string function;  // demangled, or the address when no symbol is known
  std::string file;      // empty without debug information
  int line = 0;
};

// The frames recorded at this thread's latest throw, innermost first; empty when none.
std::vector<StackFrame> LastThrowTrace();

// The demangled form of a type or symbol name, or `name` itself when it is not mangled.
std::string Demangle(const char* name);

}  // namespace http::detail
