#pragma once
// The handler's side of a response.
//
// Header() stays mutable until the status is sent. WriteHeader sends the status with the
// headers as they stand; a second call is ignored by the server (and logged once). The
// first Write without a status implies 200. Layers wrap a writer to observe or change
// what passes through. Used by one thread at a time.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "lib/errors/error.hpp"
#include "lib/http/headers.hpp"

namespace http {

class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  virtual Headers& Header() = 0;
  virtual void WriteHeader(int status) = 0;
  // Gives the count of bytes accepted, or an error (for example a broken connection).
  virtual std::expected<std::size_t, errors::Error> Write(std::string_view data) = 0;
};

}  // namespace http
