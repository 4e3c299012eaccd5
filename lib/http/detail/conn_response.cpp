/*
 * Turns a handler's header, status and body calls into HTTP/1.x bytes on one connection.
 * WriteHeader fixes the status, Write gathers body bytes in buf_, and Commit, run once, settles
 * framing and connection reuse and renders the head into head_text_, which the next Flush sends in
 * front of the buffered body. Finish has to come last: it supplies a missing status, commits if
 * nothing forced that earlier, and sends the rest. After a failed send error_ stays set and
 * nothing more goes out.
 */
#include "lib/http/detail/conn_response.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "lib/http/detail/spare_fields.hpp"
#include "lib/http/http_date.hpp"
#include "lib/http/responses.hpp"
#include "lib/http/sniff.hpp"

namespace http::detail {

namespace {

constexpr std::size_t kSniffLen = 512;
// More than any status line takes ("HTTP/1.1 999 status code 999\r\n" or a known text).
constexpr std::size_t kStatusLineRoom = 64;

// The Date value, formatted once per second per thread.
const std::string& CurrentDate() {
  // -1 lies before the epoch, so a thread's first call formats. The returned reference is to this
  // thread's text, which a call in a later second overwrites: copy it before then.
  thread_local std::time_t cached = -1;
  thread_local std::string text;
  auto now = std::chrono::system_clock::now();
  std::time_t secs = std::chrono::system_clock::to_time_t(now);
  if (secs != cached) {
    cached = secs;
    text = FormatHTTPDate(now);
  }
  return text;
}

// The bytes a field name may hold (the token characters).
constexpr std::array<bool, 256> kTokenChars = [] {
  std::array<bool, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = t[c - 'a' + 'A'] = true;
  for (unsigned char c : std::string_view("!#$%&'*+-.^_`|~")) t[c] = true;
  return t;
}();

bool ValidFieldName(std::string_view name) {
  if (name.empty()) return false;
  // Unsigned, because a byte such as 0xE9 could be negative as a plain char and index outside the
  // table.
  for (unsigned char c : name) {
    if (!kTokenChars[c]) return false;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

bool HasLineBreak(std::string_view v) {
  return std::memchr(v.data(), '\r', v.size()) || std::memchr(v.data(), '\n', v.size());
}

// Appends "Name: value\r\n" for every field with a valid name; line breaks inside a value
// become spaces, so no value can start a field or a message of its own.
void AppendFields(std::string& out, const Headers& h) {
  for (const auto& [name, value] : h.Fields()) {
    if (!ValidFieldName(name)) continue;
    const std::string_view v = TrimBlanks(value);
    out += name;
    out += ": ";
    // Each break character becomes its own space, so "a\r\nb" goes out as "a", two spaces, "b".
    // Values without breaks are appended whole.
    if (HasLineBreak(v)) {
      for (char c : v) out += c == '\r' || c == '\n' ? ' ' : c;
    } else {
      out += v;
    }
    out += "\r\n";
  }
}

void AppendStatusLine(std::string& out, int status) {
  std::string_view text = StatusText(status);
  out += "HTTP/1.1 ";
  out += fmt::format_int(status).c_str();
  if (text.empty()) {
    out += " status code ";
    out += fmt::format_int(status).c_str();
  } else {
    out += ' ';
    out += text;
  }
  out += "\r\n";
}

// Compares whole comma-separated items, so "closed" does not match "close". The last item has no
// comma: substr then takes all that is left and the loop ends.
bool HasToken(const Headers& h, std::string_view name, std::string_view token) {
  for (std::string_view v : h.Values(name)) {
    while (!v.empty()) {
      std::size_t comma = v.find(',');
      std::string_view item = v.substr(0, comma);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      if (EqualFold(item, token)) return true;
      if (comma == std::string_view::npos) break;
      v.remove_prefix(comma + 1);
    }
  }
  return false;
}

}  // namespace

// The deadline runs from construction, so the handler's own computing time counts against
// write_answer.
ConnResponse::ConnResponse(ConnIO& io, ConnBody& body, Request& req, bool keep_alive,
                           const ConnEnv& env)
    : io_(io),
      body_(body),
      req_(req),
      env_(env),
      keep_alive_(keep_alive),
      head_(req.method == "HEAD"),
      deadline_(std::chrono::steady_clock::now() + env.timeouts.write_answer),
      header_(TakeFieldList()) {}

ConnResponse::~ConnResponse() { GiveBackFieldList(std::move(header_)); }

// After an informational status status_ is still 0, so the handler keeps editing the fields of the
// final answer.
Headers& ConnResponse::Header() {
  if (status_ == 0) return header_;
  if (!late_) late_.emplace(header_);
  return *late_;
}

void ConnResponse::WriteHeader(int status) {
  if (status < 100 || status > 999) {
    throw std::invalid_argument(fmt::format("invalid WriteHeader code {}", status));
  }
  if (status_ != 0) {
    if (!reported_superfluous_) {
      reported_superfluous_ = true;
      env_.report("http: superfluous response.WriteHeader call");
    }
    return;
  }
  // An informational answer goes out at once and leaves status_ at 0, so a final status can
  // follow. 101 is itself final and is recorded below, with no body allowed.
  if (status < 200 && status != 101) {
    WriteInformational(status);
    return;
  }
  status_ = status;
  body_allowed_ = status >= 200 && status != 204 && status != 304;
  if (std::string_view cl = header_.Get("Content-Length"); !cl.empty()) {
    std::int64_t v = -1;
    auto [end, ec] = std::from_chars(cl.data(), cl.data() + cl.size(), v);
    // The whole value must be a non-negative number: "12a" stops before the end and "-5" is below
    // zero, so both are reported and dropped, and declared_ stays -1.
    if (ec == std::errc{} && end == cl.data() + cl.size() && v >= 0) {
      declared_ = v;
    } else {
      env_.report(fmt::format("http: invalid Content-Length of \"{}\"", cl));
      header_.Del("Content-Length");
    }
  }
}

void ConnResponse::WriteInformational(int status) {
  // HTTP/1.0 has no informational answers, so its clients are sent none.
  if (req_.version < 11 || error_) return;
  std::string text;
  AppendStatusLine(text, status);
  AppendFields(text, header_);
  text += "\r\n";
  if (auto w = io_.Write({text}, env_.timeouts.write_idle, deadline_); !w) {
    return Fail(w.error());
  }
  if (status == 100) body_.CancelContinue();
}

std::expected<std::size_t, errors::Error> ConnResponse::Write(std::string_view data) {
  if (status_ == 0) WriteHeader(200);
  if (error_) return std::unexpected(*error_);
  if (!body_allowed_) {
    return std::unexpected(
        errors::Error("http: request method or response status code does not allow body"));
  }
  // An excess write is refused whole, before it is counted: with 10 declared and 8 written, 5 more
  // bytes would make 13, so none are stored.
  if (declared_ >= 0 && written_ + data.size() > static_cast<std::uint64_t>(declared_)) {
    return std::unexpected(errors::Error("http: wrote more than the declared Content-Length"));
  }
  written_ += data.size();
  // HEAD counts every byte but keeps only the first 512 for sniffing. A head committed here stays
  // in head_text_ until Finish flushes it.
  if (head_) {
    if (buf_.size() < kSniffLen) buf_.append(data.substr(0, kSniffLen - buf_.size()));
    if (!committed_ && written_ > kBufferLimit) Commit(false);
    return data.size();
  }
  buf_.append(data);
  // Commit must precede Flush: it sniffs the type from buf_, which Flush empties.
  if (buf_.size() >= kBufferLimit) {
    if (!committed_) Commit(false);
    if (!Flush(false)) return std::unexpected(*error_);
  }
  return data.size();
}

void ConnResponse::Commit(bool handler_done) {
  committed_ = true;
  // The answer never waits for a body it cannot drain: the connection closes after it.
  if (!body_.CanDrain(kMaxDrain)) keep_alive_ = false;
  body_.CancelContinue();
  Headers& h = header_;
  // Framing is decided here alone; the field is set again below only when chunked_ is.
  h.Del("Transfer-Encoding");
  if (!body_allowed_) {
    h.Del("Content-Length");
    if (status_ == 304) h.Del("Content-Type");
  } else {
    // With the handler done, written_ is the full length. A HEAD handler that wrote nothing gets
    // no length, since 0 might misstate what GET would send.
    if (declared_ < 0 && handler_done && (!head_ || written_ > 0)) {
      h.Set("Content-Length", std::to_string(written_));
    }
    // Encoded bytes would not reveal the type of the content inside, so they are not sniffed.
    if (!h.Has("Content-Type") && h.Get("Content-Encoding").empty() && !buf_.empty()) {
      h.Set("Content-Type", DetectContentType(std::string_view(buf_).substr(0, kSniffLen)));
    }
    if (!head_ && declared_ < 0 && !handler_done) {
      if (req_.version >= 11) {
        chunked_ = true;
      } else {
        close_ = true;
      }
    }
  }
  if (!keep_alive_ || env_.closing.load(std::memory_order_relaxed) ||
      env_.draining.load(std::memory_order_relaxed) || HasToken(h, "Connection", "close")) {
    close_ = true;
  }
  if (close_) {
    h.Set("Connection", "close");
  } else if (req_.version < 11) {
    // HTTP/1.0 closes by default, so keeping the connection must be announced; HTTP/1.1 keeps it
    // open unless told otherwise.
    h.Set("Connection", "keep-alive");
  }
  if (chunked_) h.Set("Transfer-Encoding", "chunked");
  const std::string* date = h.Has("Date") ? nullptr : &CurrentDate();

  std::size_t size = kStatusLineRoom;
  // The 4 is ": " plus "\r\n"; the 8 below is "Date: " plus "\r\n".
  for (const auto& [name, value] : h.Fields()) size += name.size() + value.size() + 4;
  if (date) size += date->size() + 8;
  head_text_.clear();
  head_text_.reserve(size);
  AppendStatusLine(head_text_, status_);
  AppendFields(head_text_, h);
  if (date) {
    head_text_ += "Date: ";
    head_text_ += *date;
    head_text_ += "\r\n";
  }
  head_text_ += "\r\n";
}

bool ConnResponse::Flush(bool last) {
  if (error_) return false;
  std::string_view body = buf_;
  if (head_ || !body_allowed_) body = {};
  std::expected<void, errors::Error> w;
  if (chunked_) {
    // A zero-size chunk would end the body, so an empty buffer writes no chunk. A last flush of 26
    // bytes sends "1a\r\n", the bytes, "\r\n" and "0\r\n\r\n".
    std::string size = body.empty() ? std::string() : fmt::format("{:x}\r\n", body.size());
    w = io_.Write({head_text_, size, body, body.empty() ? "" : "\r\n", last ? "0\r\n\r\n" : ""},
                  env_.timeouts.write_idle, deadline_);
  } else {
    w = io_.Write({head_text_, body}, env_.timeouts.write_idle, deadline_);
  }
  // With the head text cleared, later flushes carry body bytes only.
  head_text_.clear();
  buf_.clear();
  if (!w) {
    Fail(w.error());
    return false;
  }
  return true;
}

// Cancelling the request's context lets a handler that watches it stop working for a client that
// can no longer be answered.
void ConnResponse::Fail(errors::Error err) {
  error_ = std::move(err);
  close_ = true;
  req_.context.Cancel();
}

bool ConnResponse::Finish() {
  if (error_) return false;
  if (status_ == 0) WriteHeader(200);
  if (!committed_) Commit(true);
  if (!Flush(true)) return false;
  // Declaring 100 bytes and writing 60 ends here. HEAD owes no body bytes, so its count does not
  // matter.
  if (declared_ >= 0 && body_allowed_ && !head_ &&
      written_ < static_cast<std::uint64_t>(declared_)) {
    close_ = true;  // the client still waits for bytes that will never come
  }
  return !close_;
}

}  // namespace http::detail
