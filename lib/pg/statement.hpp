#pragma once
// A statement with its bound parameters, for calls that send several at once.
#include <string>
#include <vector>

#include "lib/pg/param.hpp"

namespace pg {

struct Statement {
  std::string sql;
  std::vector<Param> params;
};

}  // namespace pg
