#pragma once
// Which texts can be the id of a survey record.
#include <string_view>

namespace db {

// True exactly when PostgreSQL's uuid type accepts `s`: 32 hexadecimal digits in any letter
// case, with at most one "-" after each group of four (but not after the last), the whole
// optionally between "{" and "}". No record can have an id this refuses, so the store answers
// such an id as unknown without asking the database.
bool IsUUID(std::string_view s);

// True for the one form PostgreSQL writes a uuid in: 36 characters, lower-case digits in
// groups of 8, 4, 4, 4 and 12 joined by "-". What the server gives out (a cursor) holds this
// form, so what comes back in another form was not given out.
bool IsCanonicalUUID(std::string_view s);

}  // namespace db
