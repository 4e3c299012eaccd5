/*
 * Tracks where in an HTML page a template's text has got to, so that escaping can fit the place of
 * the next value. AfterText turns the Context before a text into the one after it, cutting the
 * text into attribute values, content of script, style, textarea and title elements, and markup.
 * MarkupStep reads markup, while RunContent repeats ContentStep over values and content. Only the
 * Context passes from one text to the next, so a tag, string or comment left open needs a state of
 * its own. Join merges the contexts of two branches, using Nudge to line them up.
 */
#include "lib/tmpl/html_context.hpp"

#include <array>

#include <fmt/format.h>

namespace tmpl {
namespace {

using Step = std::expected<size_t, std::string>;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Bytes from 0x80 up count as identifier characters, so a name with UTF-8 letters is read as one
// word.
bool IsJsIdent(char c) {
  return IsLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string LowerCopy(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

size_t SkipSpace(std::string_view s, size_t i) {
  while (i < s.size() && IsSpace(s[i])) ++i;
  return i;
}

std::string_view ElementName(Element e) {
  switch (e) {
    case Element::kScript:
      return "script";
    case Element::kStyle:
      return "style";
    case Element::kTextarea:
      return "textarea";
    case Element::kTitle:
      return "title";
    case Element::kNone:
      break;
  }
  return "";
}

State ContentState(Element e) {
  switch (e) {
    case Element::kScript:
      return State::kJs;
    case Element::kStyle:
      return State::kCss;
    case Element::kTextarea:
    case Element::kTitle:
      return State::kRcdata;
    case Element::kNone:
      break;
  }
  return State::kText;
}

// A srcset shares the URL state with plain URLs. InValue keeps its kind in the context so that
// ContentStep can still tell the two apart.
State ValueState(AttrKind a) {
  switch (a) {
    case AttrKind::kUrl:
    case AttrKind::kSrcset:
      return State::kUrl;
    case AttrKind::kJs:
      return State::kJs;
    case AttrKind::kCss:
      return State::kCss;
    case AttrKind::kNone:
      break;
  }
  return State::kAttr;
}

// What of the attribute's kind its value keeps in the context.
AttrKind InValue(AttrKind a) { return a == AttrKind::kSrcset ? a : AttrKind::kNone; }

// Words after which a "/" starts a regular expression.
bool IsRegexpPrecedingKeyword(std::string_view w) {
  static constexpr std::array<std::string_view, 14> kWords = {
      "break", "case",       "continue", "delete", "do",  "else",   "finally",
      "in",    "instanceof", "return",   "throw",  "try", "typeof", "void"};
  for (std::string_view k : kWords) {
    if (k == w) return true;
  }
  return false;
}

// The character references a template author may write inside attribute values; script,
// style and URLs there are read after the browser decodes them.
std::string DecodeEntities(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out.push_back(s[i]);
      continue;
    }
    size_t semi = s.find(';', i);
    // Keeps a lone "&" from pairing with a ";" far behind it. A reference as long as &#x10FFFF;
    // still fits, with the two 9 apart.
    if (semi == std::string_view::npos || semi - i > 10) {
      out.push_back('&');
      continue;
    }
    std::string_view name = s.substr(i + 1, semi - i - 1);
    std::optional<unsigned> cp;
    if (name == "amp")
      cp = '&';
    else if (name == "lt")
      cp = '<';
    else if (name == "gt")
      cp = '>';
    else if (name == "quot")
      cp = '"';
    else if (name == "apos")
      cp = '\'';
    else if (name.size() > 1 && name[0] == '#') {
      bool hex = name[1] == 'x' || name[1] == 'X';
      unsigned v = 0;
      bool ok = name.size() > (hex ? 2u : 1u);
      for (char c : name.substr(hex ? 2 : 1)) {
        int d = c >= '0' && c <= '9'                        ? c - '0'
                : hex && Lower(c) >= 'a' && Lower(c) <= 'f' ? Lower(c) - 'a' + 10
                                                            : -1;
        // Tested before v grows: a number still held valid is at most 0x10FFFF when multiplied, so
        // it cannot wrap.
        if (d < 0 || v > 0x10FFFF) ok = false;
        v = v * (hex ? 16 : 10) + (d < 0 ? 0 : d);
      }
      // For &#34; v is 34, a double quote. References to characters outside ASCII are not decoded
      // and keep their "&".
      if (ok && v < 0x80) cp = v;
    }
    if (!cp) {
      out.push_back('&');
      continue;
    }
    out.push_back(static_cast<char>(*cp));
    // This is the ";" itself; the loop's ++i then steps past it.
    i = semi;
  }
  return out;
}

// The end of a raw-text or RCDATA element's content: "</name" followed by a space, "/",
// ">" or the end of this text.
size_t FindEndTag(std::string_view s, Element e) {
  std::string_view name = ElementName(e);
  for (size_t i = s.find("</"); i != std::string_view::npos; i = s.find("</", i + 1)) {
    // With too few characters left for the name here, no later "</" can fit it either. The
    // subtraction cannot wrap, since "</" was found at i.
    if (s.size() - i - 2 < name.size()) return std::string_view::npos;
    if (LowerCopy(s.substr(i + 2, name.size())) != name) continue;
    size_t after = i + 2 + name.size();
    // Without this test </scripts> would end a script element, because its name begins with
    // "script".
    if (after == s.size() || IsSpace(s[after]) || s[after] == '/' || s[after] == '>') return i;
  }
  return std::string_view::npos;
}

// Reads a tag name at s[0..]; the caller consumed "<" or "</".
size_t TagName(Context& c, std::string_view s, bool end_tag) {
  size_t j = 0;
  while (j < s.size() &&
         (IsLetter(s[j]) || (s[j] >= '0' && s[j] <= '9') || s[j] == '-' || s[j] == ':')) {
    ++j;
  }
  std::string name = LowerCopy(s.substr(0, j));
  // Starting afresh drops everything known about the place before the tag. An end tag records no
  // element, so what follows its ">" is plain text.
  c = Context{.state = State::kTag};
  if (!end_tag) {
    for (Element e : {Element::kScript, Element::kStyle, Element::kTextarea, Element::kTitle}) {
      if (name == ElementName(e)) c.element = e;
    }
  }
  return j;
}

// Takes one step through non-empty markup, updates the context and returns the number of
// characters consumed. A step may return 0 only if it also changes the state; otherwise AfterText
// would loop forever on the same text.
Step MarkupStep(Context& c, std::string_view s) {
  switch (c.state) {
    case State::kText: {
      size_t lt = s.find('<');
      if (lt == std::string_view::npos) return s.size();
      std::string_view rest = s.substr(lt + 1);
      if (rest.starts_with("!--")) {
        c.state = State::kHtmlCmt;
        return lt + 4;
      }
      // The text ends right after "<", and whether a tag begins depends on the first character of
      // the next text, so the question is put off to kTagOpen.
      if (rest.empty()) {
        c.state = State::kTagOpen;
        return s.size();
      }
      if (rest == "/") {
        c.state = State::kEndTagOpen;
        return s.size();
      }
      // In "x<br>" lt is 1 and TagName reads 2 characters, so 4 are consumed and ">" is left for
      // the kTag case.
      if (IsLetter(rest[0])) return lt + 1 + TagName(c, rest, false);
      if (rest[0] == '/' && rest.size() > 1 && IsLetter(rest[1])) {
        return lt + 2 + TagName(c, rest.substr(1), true);
      }
      // A "<" with no tag or comment behind it, as in "a < b", is text, and the search goes on
      // after it.
      return lt + 1;
    }
    case State::kTagOpen:
      if (IsLetter(s[0])) return TagName(c, s, false);
      if (s[0] == '/') {
        c.state = State::kEndTagOpen;
        return 1;
      }
      // The "<" was only text. Nothing is consumed, so the kText case reads this character again,
      // and it may be another "<".
      c.state = State::kText;
      return 0;
    case State::kEndTagOpen:
      if (IsLetter(s[0])) return TagName(c, s, true);
      c.state = State::kText;
      return 0;
    case State::kTag: {
      size_t i = SkipSpace(s, 0);
      if (i == s.size()) return i;
      if (s[i] == '>') {
        // The element recorded by TagName now decides how the content is read, and stays in the
        // context so that AfterText knows which end tag to look for.
        c = Context{.state = ContentState(c.element), .element = c.element};
        return i + 1;
      }
      if (s[i] == '/') return i + 1;
      if (s[i] == '=')
        return std::unexpected(fmt::format("expected an attribute name: {}", s.substr(i, 40)));
      c.state = State::kAttrName;
      c.attr = AttrKind::kNone;
      size_t j = i;
      while (j < s.size() && !IsSpace(s[j]) && s[j] != '=' && s[j] != '>' && s[j] != '/') {
        if (s[j] == '"' || s[j] == '\'' || s[j] == '<') {
          return std::unexpected(fmt::format("'{}' in attribute name: {}", s[j], s.substr(i, 40)));
        }
        ++j;
      }
      c.attr = AttrKindOf(s.substr(i, j - i));
      // A name that reaches the end of the text stays open, because what comes next may continue
      // it.
      if (j < s.size()) c.state = State::kAfterName;
      return j;
    }
    case State::kAttrName: {
      size_t j = 0;
      while (j < s.size() && !IsSpace(s[j]) && s[j] != '=' && s[j] != '>' && s[j] != '/') ++j;
      if (j < s.size()) c.state = State::kAfterName;
      return j;
    }
    case State::kAfterName: {
      size_t i = SkipSpace(s, 0);
      if (i == s.size()) return i;
      if (s[i] == '=') {
        c.state = State::kBeforeValue;
        return i + 1;
      }
      // No "=" followed, so the attribute has no value, as in <input disabled>. The character
      // found belongs to the tag and is left for the kTag case.
      c.state = State::kTag;
      c.attr = AttrKind::kNone;
      return i;
    }
    case State::kBeforeValue: {
      size_t i = SkipSpace(s, 0);
      if (i == s.size()) return i;
      Delim d = s[i] == '"'    ? Delim::kDoubleQuote
                : s[i] == '\'' ? Delim::kSingleQuote
                               : Delim::kUnquoted;
      c = Context{
          .state = ValueState(c.attr), .delim = d, .element = c.element, .attr = InValue(c.attr)};
      // An opening quote is consumed, but an unquoted value already starts at i. In <a href=> that
      // is the ">", where AfterText finds an empty value.
      return d == Delim::kUnquoted ? i : i + 1;
    }
    case State::kHtmlCmt: {
      size_t end = s.find("-->");
      if (end == std::string_view::npos) return s.size();
      c.state = State::kText;
      return end + 3;
    }
    default:
      return std::unexpected(std::string("internal: markup step in content state"));
  }
}

// End of a quoted literal starting at s[0..] (after the opening quote), or npos.
size_t QuoteEnd(std::string_view s, char quote) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\') {
      // Skips the escaped character, so in a\"b" the quote at 2 is passed over and the result is
      // 4.
      ++i;
    } else if (s[i] == quote) {
      return i;
    }
  }
  return std::string_view::npos;
}

// Reads script up to the next string, comment or regular expression, or to the end. Without
// parsing the language it keeps in c.js what a "/" would mean at this point, judged from the last
// token: division after an operand, a regular expression after an operator. Spaces and comments
// leave c.js alone, so it holds across them and into the next text.
Step JsStep(Context& c, std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    char ch = s[i];
    if (IsSpace(ch)) {
      ++i;
      continue;
    }
    if (IsJsIdent(ch)) {
      size_t j = i;
      while (j < s.size() && IsJsIdent(s[j])) ++j;
      // Whole words are compared: after "return" a "/" starts a regular expression, after
      // "returned" it divides.
      c.js = IsRegexpPrecedingKeyword(s.substr(i, j - i)) ? JsCtx::kRegexp : JsCtx::kDivOp;
      i = j;
      continue;
    }
    switch (ch) {
      case '"':
        c.state = State::kJsDqStr;
        return i + 1;
      case '\'':
        c.state = State::kJsSqStr;
        return i + 1;
      case '`':
        c.state = State::kJsTmplLit;
        return i + 1;
      case '/':
        if (i + 1 < s.size() && s[i + 1] == '/') {
          c.state = State::kJsLineCmt;
          return i + 2;
        }
        if (i + 1 < s.size() && s[i + 1] == '*') {
          c.state = State::kJsBlockCmt;
          return i + 2;
        }
        // Join sets kUnknown when two branches disagree. Guessing could take the rest of the
        // script for a regular expression or the reverse, so it is an error, but only once a "/"
        // really comes.
        if (c.js == JsCtx::kUnknown) {
          return std::unexpected(std::string("'/' could start a division or a regular expression"));
        }
        if (c.js == JsCtx::kRegexp) {
          c.state = State::kJsRegexp;
          return i + 1;
        }
        // This "/" divides, so an operand must follow, and a further "/" would start a regular
        // expression.
        c.js = JsCtx::kRegexp;
        break;
      case ')':
      case ']':
        c.js = JsCtx::kDivOp;
        break;
      case '+':
      case '-':
        // A doubled sign is taken as ending an operand, so the "/" in i++ / 2 divides. A single
        // one is an operator that expects an operand.
        if (i + 1 < s.size() && s[i + 1] == ch) {
          c.js = JsCtx::kDivOp;
          ++i;
        } else {
          c.js = JsCtx::kRegexp;
        }
        break;
      default:
        c.js = JsCtx::kRegexp;
    }
    ++i;
  }
  return i;
}

Step ContentStep(Context& c, std::string_view s) {
  switch (c.state) {
    case State::kAttr:
    case State::kRcdata:
      return s.size();
    case State::kUrl:
      if (c.attr == AttrKind::kSrcset) {
        // A comma starts the next candidate; its URL starts at the first non-space.
        for (char ch : s) {
          // After "a.jpg 1x, " the part is back to kNone, so a value placed there starts a URL.
          // After "a.jpg 1x, b" it is kPreQuery.
          if (ch == ',') {
            c.url = UrlPart::kNone;
          } else if (!IsSpace(ch) && c.url == UrlPart::kNone) {
            c.url = UrlPart::kPreQuery;
          }
        }
        return s.size();
      }
      // Once the query or fragment is reached no later text leaves it, since the other branch acts
      // only on kNone. "/a/" gives kPreQuery and "/a?id=" gives kQueryOrFrag.
      if (s.find_first_of("#?") != std::string_view::npos) {
        c.url = UrlPart::kQueryOrFrag;
      } else if (SkipSpace(s, 0) != s.size() && c.url == UrlPart::kNone) {
        c.url = UrlPart::kPreQuery;
      }
      return s.size();
    case State::kJs:
      return JsStep(c, s);
    case State::kJsDqStr:
    case State::kJsSqStr:
    case State::kJsTmplLit: {
      char q = c.state == State::kJsDqStr ? '"' : c.state == State::kJsSqStr ? '\'' : '`';
      size_t end = QuoteEnd(s, q);
      if (end == std::string_view::npos) return s.size();
      c.state = State::kJs;
      c.js = JsCtx::kDivOp;
      return end + 1;
    }
    case State::kJsRegexp: {
      // A "/" inside brackets does not end the expression: in [/]x/ the one at 1 is skipped and
      // the one at 4 ends it, so 5 characters are consumed.
      bool in_class = false;
      for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\') {
          ++i;
        } else if (s[i] == '[') {
          in_class = true;
        } else if (s[i] == ']') {
          in_class = false;
        } else if (s[i] == '/' && !in_class) {
          c.state = State::kJs;
          c.js = JsCtx::kDivOp;
          return i + 1;
        }
      }
      return s.size();
    }
    case State::kJsLineCmt: {
      size_t end = s.find_first_of("\n\r");
      if (end == std::string_view::npos) return s.size();
      c.state = State::kJs;
      return end + 1;
    }
    case State::kJsBlockCmt:
    case State::kCssCmt: {
      size_t end = s.find("*/");
      if (end == std::string_view::npos) return s.size();
      // The right side still reads the old state, which tells which language the comment stood in.
      c.state = c.state == State::kJsBlockCmt ? State::kJs : State::kCss;
      return end + 2;
    }
    case State::kCss: {
      size_t i = s.find_first_of("\"'/");
      while (i != std::string_view::npos && s[i] == '/' && !s.substr(i).starts_with("/*")) {
        i = s.find_first_of("\"'/", i + 1);
      }
      if (i == std::string_view::npos) return s.size();
      c.state = s[i] == '"' ? State::kCssDqStr : s[i] == '\'' ? State::kCssSqStr : State::kCssCmt;
      return i + (c.state == State::kCssCmt ? 2 : 1);
    }
    case State::kCssDqStr:
    case State::kCssSqStr: {
      size_t end = QuoteEnd(s, c.state == State::kCssDqStr ? '"' : '\'');
      if (end == std::string_view::npos) return s.size();
      c.state = State::kCss;
      return end + 1;
    }
    default:
      return std::unexpected(std::string("internal: content step in markup state"));
  }
}

// Applies ContentStep until the text is used up. A string or comment still open at that point
// stays in the returned context and goes on in the next text.
std::expected<Context, std::string> RunContent(Context c, std::string_view s) {
  while (!s.empty()) {
    auto n = ContentStep(c, s);
    if (!n) return std::unexpected(n.error());
    s.remove_prefix(*n);
  }
  return c;
}

// Relies on the order of the enum: markup states come before kRcdata, and states read by
// ContentStep from there on. A new state must go on the right side.
bool IsContentState(State s) { return s >= State::kRcdata; }

}  // namespace

bool IsComment(State s) {
  return s == State::kHtmlCmt || s == State::kJsLineCmt || s == State::kJsBlockCmt ||
         s == State::kCssCmt;
}

// The name is lowercased first, so ONCLICK is found too. Any name that begins with "on" counts as
// script.
AttrKind AttrKindOf(std::string_view raw) {
  std::string name = LowerCopy(raw);
  // hx-on* and hx-vars hold script, hx-vals and hx-headers JSON: script literals fit both.
  if (name.starts_with("on") || name.starts_with("hx-on") || name == "hx-vars" ||
      name == "hx-vals" || name == "hx-headers") {
    return AttrKind::kJs;
  }
  if (name == "style") return AttrKind::kCss;
  if (name == "srcset") return AttrKind::kSrcset;
  // HTML's attributes that hold a URL, and htmx's request attributes.
  static constexpr std::array<std::string_view, 22> kUrl = {
      "action", "archive", "background", "cite",     "classid",  "codebase", "data", "formaction",
      "href",   "icon",    "longdesc",   "manifest", "poster",   "profile",  "src",  "usemap",
      "xmlns",  "hx-get",  "hx-post",    "hx-put",   "hx-patch", "hx-delete"};
  for (std::string_view u : kUrl) {
    if (name == u) return AttrKind::kUrl;
  }
  // xlink:href and the like, and namespace declarations (xmlns:svg).
  if (name.ends_with(":href") || name.starts_with("xmlns:")) return AttrKind::kUrl;
  return AttrKind::kNone;
}

std::expected<Context, std::string> AfterText(Context c, std::string_view s) {
  while (!s.empty()) {
    if (c.delim != Delim::kNone) {
      // A set delim means the text starts inside an attribute value. Only its own quote ends a
      // quoted value; an unquoted one ends at a space or ">".
      size_t end = c.delim == Delim::kDoubleQuote   ? s.find('"')
                   : c.delim == Delim::kSingleQuote ? s.find('\'')
                                                    : s.find_first_of(" \t\n\r\f>");
      std::string_view value = s.substr(0, end);
      // The end is sought in the raw text and references are decoded afterwards. In
      // onclick="f(&#34; the reference does not close the attribute, but it does open a script
      // string. A plain value has no inner state to follow.
      auto inner = c.state == State::kAttr ? c : RunContent(c, DecodeEntities(value));
      if (!inner) return inner;
      c = *inner;
      if (end == std::string_view::npos) return c;
      // A closing quote is consumed with the value. The space or ">" after an unquoted value
      // belongs to the tag and is left for MarkupStep.
      s.remove_prefix(c.delim == Delim::kUnquoted ? end : end + 1);
      c = Context{.state = State::kTag, .element = c.element};
      continue;
    }
    if (IsContentState(c.state)) {
      // The end tag is looked for before the content is read, because a browser ends a script
      // element at "</script" even within a string or comment.
      size_t end = c.element == Element::kNone ? std::string_view::npos : FindEndTag(s, c.element);
      auto inner = RunContent(c, s.substr(0, end));
      if (!inner) return inner;
      if (end == std::string_view::npos) return *inner;
      // In "x</style>" end is 1 and skip is 1 + 2 + 5 = 8, which leaves ">" for the kTag case.
      size_t skip = end + 2 + ElementName(c.element).size();
      c = Context{.state = State::kTag};
      s.remove_prefix(skip);
      continue;
    }
    auto n = MarkupStep(c, s);
    if (!n) return std::unexpected(n.error());
    s.remove_prefix(*n);
  }
  return c;
}

// The context as it stands if a value comes next with no further text. Between attributes, or
// after a name and a space, the value begins a new attribute name; after "=" it is an unquoted
// attribute value. Other contexts are returned unchanged.
Context Nudge(Context c) {
  switch (c.state) {
    case State::kTag:
      c.state = State::kAttrName;
      break;
    case State::kBeforeValue:
      c = Context{.state = ValueState(c.attr),
                  .delim = Delim::kUnquoted,
                  .element = c.element,
                  .attr = InValue(c.attr)};
      break;
    case State::kAfterName:
      c.state = State::kAttrName;
      c.attr = AttrKind::kNone;
      break;
    default:
      break;
  }
  return c;
}

// Gives one context that stands for both, or nullopt if there is none. Contexts that differ only
// in the URL part, or only in what a "/" means, become the unknown form of that field. Each test
// copies the one field from b and compares the rest.
std::optional<Context> Join(const Context& a, const Context& b) {
  if (a == b) return a;
  Context c = a;
  c.url = b.url;
  if (c == b) {
    c.url = UrlPart::kUnknown;
    return c;
  }
  c = a;
  c.js = b.js;
  if (c == b) {
    c.js = JsCtx::kUnknown;
    return c;
  }
  // An empty branch may still be between attributes while the other, ending in " checked", is in
  // an attribute name; nudged, both are in a name. Nudge does not change its own result again, so
  // this recurses at most once.
  Context na = Nudge(a), nb = Nudge(b);
  if (!(na == a && nb == b)) return Join(na, nb);
  return std::nullopt;
}

std::string Describe(const Context& c) {
  // Indexed by the value of State, so the names must keep the order of that enum. The tables below
  // depend on their enums in the same way.
  static constexpr std::array<std::string_view, 22> kStates = {"text",
                                                               "tag open",
                                                               "end tag open",
                                                               "tag",
                                                               "attribute name",
                                                               "after attribute name",
                                                               "before attribute value",
                                                               "HTML comment",
                                                               "RCDATA",
                                                               "attribute value",
                                                               "URL",
                                                               "script",
                                                               "script double-quoted string",
                                                               "script single-quoted string",
                                                               "script template literal",
                                                               "script regular expression",
                                                               "script line comment",
                                                               "script block comment",
                                                               "CSS",
                                                               "CSS double-quoted string",
                                                               "CSS single-quoted string",
                                                               "CSS comment"};
  std::string out(kStates[static_cast<size_t>(c.state)]);
  if (c.state == State::kUrl) {
    static constexpr std::array<std::string_view, 4> kParts = {"start", "path", "query",
                                                               "unknown part"};
    out += fmt::format(" ({})", kParts[static_cast<size_t>(c.url)]);
    if (c.attr == AttrKind::kSrcset) out += " in a srcset list";
  }
  if (c.state == State::kJs) {
    static constexpr std::array<std::string_view, 3> kJs = {"before an expression",
                                                            "after an expression", "ambiguous"};
    out += fmt::format(" ({})", kJs[static_cast<size_t>(c.js)]);
  }
  static constexpr std::array<std::string_view, 4> kDelims = {"", " in a double-quoted attribute",
                                                              " in a single-quoted attribute",
                                                              " in an unquoted attribute"};
  out += kDelims[static_cast<size_t>(c.delim)];
  if (c.element != Element::kNone) out += fmt::format(" inside <{}>", ElementName(c.element));
  return out;
}

}  // namespace tmpl
