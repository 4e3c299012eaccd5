/*
 * Decides whether a conditional request gets the representation, a 304 or a 412. Each header has
 * its own check, which gives kNone when the header is absent or cannot be applied, and
 * CheckPreconditions moves from a tag header to its date counterpart only on kNone. Tag lists go
 * through ListMatches with a strong or weak comparison; dates are compared with the modification
 * time cut to its second.
 */
#include "lib/http/preconditions.hpp"

#include "lib/http/http_date.hpp"

namespace http {

namespace {

using std::chrono::floor;
using std::chrono::seconds;

// kNone is not the same as kTrue: a condition that holds still keeps the date header from being
// consulted.
enum class Cond { kNone, kTrue, kFalse };

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Splits the leading entity tag ("x" or W/"x") off `s`; an empty tag when there is none.
std::pair<std::string_view, std::string_view> ScanETag(std::string_view s) {
  s = TrimSpace(s);
  std::size_t start = s.starts_with("W/") ? 2 : 0;
  // `start` is never more than the size, so the subtraction cannot wrap. Two characters are the
  // least a tag can have: the quotes around nothing.
  if (s.size() - start < 2 || s[start] != '"') return {};
  for (std::size_t i = start + 1; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c == '"') return {s.substr(0, i + 1), s.substr(i + 1)};
    // Blanks and control characters end the scan without a tag. A comma is allowed inside one,
    // which is why a list cannot simply be split at commas.
    if (!(c == 0x21 || (c >= 0x23 && c <= 0x7e) || c >= 0x80)) return {};
  }
  return {};
}

// As both are equal, one look at the front is enough: W/"x" does not match even itself, nor does
// an empty tag.
bool StrongMatch(std::string_view a, std::string_view b) {
  return a == b && !a.empty() && a.front() == '"';
}

bool WeakMatch(std::string_view a, std::string_view b) {
  if (a.starts_with("W/")) a.remove_prefix(2);
  if (b.starts_with("W/")) b.remove_prefix(2);
  return a == b;
}

// Walks a tag list, giving true at "*" or at the first tag that `match` accepts, false at
// the end of the list or at anything that is not a tag.
template <typename Match>
bool ListMatches(std::string_view list, std::string_view etag, Match match) {
  while (true) {
    list = TrimSpace(list);
    if (list.empty()) return false;
    // Skips separators and empty elements alike, so , ,"a" still reaches "a".
    if (list.front() == ',') {
      list.remove_prefix(1);
      continue;
    }
    if (list.front() == '*') return true;
    auto [tag, rest] = ScanETag(list);
    // A malformed element ends the walk, but a match before it has already returned true.
    if (tag.empty()) return false;
    if (match(tag, etag)) return true;
    list = rest;
  }
}

bool IsGetOrHead(std::string_view method) { return method == "GET" || method == "HEAD"; }

// The modification second, or none when the time is unknown or the zero instant.
std::optional<std::chrono::sys_seconds> ModSecond(ModTime modified) {
  if (!modified || modified->time_since_epoch().count() == 0) return std::nullopt;
  // HTTP dates have no fractions: a file changed at 10:00:00.7 is announced as 10:00:00 and
  // without the floor would seem newer than its own date.
  return floor<seconds>(*modified);
}

std::optional<std::chrono::sys_seconds> HeaderDate(const Headers& h, std::string_view name) {
  std::string_view value = h.Get(name);
  if (value.empty()) return std::nullopt;
  return ParseHTTPDate(value);
}

Cond CheckIfMatch(const Headers& h, std::string_view etag) {
  std::string_view im = h.Get("If-Match");
  if (im.empty()) return Cond::kNone;
  return ListMatches(im, etag, StrongMatch) ? Cond::kTrue : Cond::kFalse;
}

Cond CheckIfUnmodifiedSince(const Headers& h, ModTime modified) {
  auto mod = ModSecond(modified);
  auto since = HeaderDate(h, "If-Unmodified-Since");
  if (!mod || !since) return Cond::kNone;
  // Equal seconds count as unmodified, since clients send back the date they were given.
  return *mod <= *since ? Cond::kTrue : Cond::kFalse;
}

// kFalse when a listed tag matches: the representation is the one the client holds.
Cond CheckIfNoneMatch(const Headers& h, std::string_view etag) {
  std::string_view inm = h.Get("If-None-Match");
  if (inm.empty()) return Cond::kNone;
  return ListMatches(inm, etag, WeakMatch) ? Cond::kFalse : Cond::kTrue;
}

Cond CheckIfModifiedSince(std::string_view method, const Headers& h, ModTime modified) {
  if (!IsGetOrHead(method)) return Cond::kNone;
  auto mod = ModSecond(modified);
  auto since = HeaderDate(h, "If-Modified-Since");
  if (!mod || !since) return Cond::kNone;
  return *mod <= *since ? Cond::kFalse : Cond::kTrue;
}

}  // namespace

Precondition CheckPreconditions(std::string_view method, const Headers& request,
                                const Validators& v) {
  Cond match = CheckIfMatch(request, v.etag);
  if (match == Cond::kNone) match = CheckIfUnmodifiedSince(request, v.modified);
  // A failed first condition ends here, so 412 wins even where "If-None-Match" would give 304.
  if (match == Cond::kFalse) return Precondition::kFailed;

  switch (CheckIfNoneMatch(request, v.etag)) {
    case Cond::kFalse:
      return IsGetOrHead(method) ? Precondition::kNotModified : Precondition::kFailed;
    case Cond::kNone:
      if (CheckIfModifiedSince(method, request, v.modified) == Cond::kFalse) {
        return Precondition::kNotModified;
      }
      break;
    // "If-None-Match" was sent and no tag matched: the representation is sent even if
    // "If-Modified-Since" would have given 304.
    case Cond::kTrue:
      break;
  }
  return Precondition::kPass;
}

bool NotModifiedSince(std::string_view method, const Headers& request, ModTime modified) {
  return CheckIfModifiedSince(method, request, modified) == Cond::kFalse;
}

bool IfRangeHolds(std::string_view method, const Headers& request, const Validators& v) {
  if (!IsGetOrHead(method)) return true;
  std::string_view ir = request.Get("If-Range");
  if (ir.empty()) return true;
  // A weak tag is still a tag: it fails the strong comparison and is not tried as a date.
  if (auto [tag, rest] = ScanETag(ir); !tag.empty()) return StrongMatch(tag, v.etag);
  auto mod = ModSecond(v.modified);
  auto date = HeaderDate(request, "If-Range");
  // Only the same second will do, as a part of any other version would not fit what the client
  // holds. An unknown time or unreadable date gives false.
  return mod && date && *mod == *date;
}

void WriteNotModified(ResponseWriter& w) {
  Headers& h = w.Header();
  // These describe a body, and a 304 has none.
  h.Del("Content-Type");
  h.Del("Content-Length");
  h.Del("Content-Encoding");
  if (!h.Get("ETag").empty()) h.Del("Last-Modified");
  w.WriteHeader(304);
}

}  // namespace http
