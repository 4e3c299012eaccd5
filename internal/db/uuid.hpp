#pragma once
// Which texts can be the id of a survey record.
#include <string_view>

namespace db {

// True exactly when PostgreSQL's uuid type accepts `s`: 32 hexadecimal digits in any letter
// case, with at most one "-" after each group of four (but not after the last), the whole
// optionally between "{" and "}". No record can have an id this refuses, so the store answers
// such an id as unknown without asking the database.
bool IsUUID(std::string_view s);

}  // namespace db
