#pragma once
// Splits template text into text runs and the tokens of {{actions}}. Internal to the
// engine. Trim markers ("{{- " and " -}}") are applied here, and comments
// ("{{/* ... */}}") vanish, so the parser never sees either.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tmpl {

enum class Tok {
  kText,      // literal text between actions
  kOpen,      // {{
  kClose,     // }}
  kIdent,     // function name or keyword
  kField,     // .Name
  kDot,       // .
  kVariable,  // $ or $name
  kString,    // "..." or `...`, value unquoted
  kNumber,    // integer literal
  kPipe,      // |
  kLParen,    // (
  kRParen,    // )
  kDeclare,   // :=
  kComma,     // ,
};

struct Token {
  Tok kind;
  std::string text;  // field and variable names without their sigil; string contents
  int line = 1;
  bool spaced = false;  // whitespace came right before this token inside the action
};

// Errors read "<line>: <message>".
std::expected<std::vector<Token>, std::string> Lex(std::string_view src);

}  // namespace tmpl
