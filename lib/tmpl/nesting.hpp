#pragma once
// How deeply a template may nest. Internal to the engine.
namespace tmpl {

// Blocks ({{if}}, {{range}}, {{with}}, each {{else if}}), parenthesised pipelines and
// {{template}} calls all count. The parser, the escaper and the executor walk templates
// recursively; this bound keeps them far from the end of a thread's stack (the text a
// template is parsed from could otherwise nest without limit). Real pages nest a few levels.
inline constexpr int kMaxNesting = 1000;

}  // namespace tmpl
