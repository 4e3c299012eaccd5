/*
 * Receives Beast's parsing callbacks and stores their results: the request line and fields go into
 * the Request, body bytes into the span lent through SetBodyBuffer. Content-Length and chunked
 * bodies share Take, so both obey the same buffer limit. head_done_ separates header fields from
 * trailer fields, which arrive through the same callback.
 */
#include "lib/http/detail/request_parser.hpp"

#include <algorithm>
#include <boost/beast/http/error.hpp>
#include <cstring>

namespace http::detail {

namespace {

namespace beasthttp = boost::beast::http;

std::string_view TrimBlanks(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

}  // namespace

RequestParser::RequestParser(Request& req) : req_(req) {
  header_limit(kMaxHeaderBytes);
  // Lifts Beast's default body limit; the body is handed over piece by piece and never gathered
  // here.
  body_limit(boost::none);
}

void RequestParser::on_request_impl(beasthttp::verb, boost::beast::string_view method,
                                    boost::beast::string_view target, int version,
                                    boost::system::error_code&) {
  req_.method = std::string_view(method);
  req_.target = std::string_view(target);
  req_.version = static_cast<unsigned>(version);
}

void RequestParser::on_field_impl(beasthttp::field, boost::beast::string_view name,
                                  boost::beast::string_view value, boost::system::error_code& ec) {
  if (head_done_) {
    // Trailer fields are not handed on: no handler reads them.
    trailer_bytes_ += name.size() + value.size() + 4;
    if (trailer_bytes_ > kMaxTrailerBytes) ec = beasthttp::error::header_limit;
    return;
  }
  req_.headers.Add(std::string_view(name), std::string_view(value));
  if (EqualFold(std::string_view(name), "Host")) ++hosts_;
}

void RequestParser::on_header_impl(boost::system::error_code&) { head_done_ = true; }

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>&,
                                      boost::system::error_code&) {}

std::size_t RequestParser::Take(boost::beast::string_view body, boost::system::error_code& ec) {
  // Takes only what fits: with 96 bytes free and 200 offered, 96 are copied and the return value
  // tells Beast that the rest is unconsumed. With no room, need_buffer stops the parser until
  // another buffer is lent.
  std::size_t n = std::min(body.size(), body_.size() - got_);
  if (n == 0) {
    ec = beasthttp::error::need_buffer;
    return 0;
  }
  std::memcpy(body_.data() + got_, body.data(), n);
  got_ += n;
  parsed_ += n;
  return n;
}

std::size_t RequestParser::on_body_impl(boost::beast::string_view body,
                                        boost::system::error_code& ec) {
  return Take(body, ec);
}

void RequestParser::on_chunk_header_impl(std::uint64_t, boost::beast::string_view,
                                         boost::system::error_code&) {}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, boost::beast::string_view body,
                                              boost::system::error_code& ec) {
  return Take(body, ec);
}

void RequestParser::on_finish_impl(boost::system::error_code&) {}

RequestParser::Framing RequestParser::BodyFraming() const {
  auto codings = req_.headers.Values("Transfer-Encoding");
  // A Content-Length of 0 counts as no body, just like a missing one.
  if (codings.empty()) return content_length().value_or(0) > 0 ? Framing::kLength : Framing::kNone;
  if (req_.headers.Has("Content-Length")) return Framing::kBadCoding;
  // Only chunked is implemented, and it must come last, once: any other framing would let
  // the body's bytes be read as the next request.
  std::vector<std::string_view> list;
  for (std::string_view v : codings) {
    for (;;) {
      std::size_t comma = v.find(',');
      if (auto item = TrimBlanks(v.substr(0, comma)); !item.empty()) list.push_back(item);
      if (comma == std::string_view::npos) break;
      v.remove_prefix(comma + 1);
    }
  }
  // "gzip, chunked" ends properly but needs a coding that is not implemented, so it gives
  // kUnknownCoding. "chunked, gzip", "chunked, chunked" and a list of nothing but commas give
  // kBadCoding.
  if (list.empty() || !EqualFold(list.back(), "chunked")) return Framing::kBadCoding;
  for (std::size_t i = 0; i + 1 < list.size(); ++i) {
    if (EqualFold(list[i], "chunked")) return Framing::kBadCoding;
  }
  return list.size() > 1 ? Framing::kUnknownCoding : Framing::kChunked;
}

std::optional<std::uint64_t> RequestParser::Remaining() const {
  if (chunked()) return std::nullopt;
  // With 100 bytes declared and 40 parsed, 60 remain; without a Content-Length the result is 0.
  return content_length().value_or(0) - parsed_;
}

}  // namespace http::detail
