#pragma once
// The .env reader: KEY=value statements that complete the process environment.
//
// Syntax: CR LF reads as LF; blank space and empty lines are skipped before each statement;
// a statement beginning with "#" is a comment to the end of its line; "export" plus blank
// space before a key is ignored. A key is made of letters, digits, "_" and "." and ends at
// "=" or ":"; blank space may follow it. After the separator and blank space, a value is
//  - single-quoted: up to the next "'" not preceded by a backslash, across lines, literal;
//  - double-quoted: the same end rule with '"'; then \n gives LF, \r CR, a backslash before
//    any other character but "$" is dropped; then expansion;
//  - otherwise the rest of the line, cut at a "#" preceded by blank space, trimmed; then
//    expansion.
// Expansion replaces $NAME and ${NAME} (NAME of A-Z, 0-9, "_") with the value of a key
// defined earlier in the same text, or with nothing; "\$" stands for a literal "$". The
// references of one text may add at most 1 MiB in all; beyond that the text is an error.
// Pure functions except Load, which changes the process environment and so must run
// before other threads start.
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/errors/error.hpp"

namespace dotenv {

// The references of one text would add more than 1 MiB.
inline const errors::Error ErrExpansionTooLarge =
    errors::Error::Sentinel("variable references expand to more than 1048576 bytes in all");

// The statements of `text` in the order their keys first appear; a key defined again keeps
// its first position and takes the later value. Any error fails the whole text.
// Errors name the statement that failed ("unexpected character "-" in variable name near
// ..."), except ErrExpansionTooLarge.
std::expected<std::vector<std::pair<std::string, std::string>>, errors::Error> Parse(
    std::string_view text);

// Reads the file at `path` and sets each key that the process environment lacks (a key
// present there, even with an empty value, keeps it). A missing or unreadable file, or any
// parse error, changes nothing; nothing is printed.
void Load(std::string_view path);

}  // namespace dotenv
