/*
 * Builds database errors and wraps them so that the SQLSTATE survives each added prefix.
 */
#include "lib/pg/error.hpp"

namespace pg {

Error::Error(std::string message, std::string sqlstate)
    : errors::Error(std::move(message)), sqlstate_(std::move(sqlstate)) {}

Error Error::Wrap(std::string_view prefix) const {
  return Error(errors::Error::Wrap(prefix), sqlstate_);
}

}  // namespace pg
