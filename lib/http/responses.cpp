/*
 * Builds complete answers for errors and redirects on top of a ResponseWriter. Each sets its
 * headers first, then sends the status, then writes the body, because headers changed after
 * WriteHeader no longer reach the client.
 */
#include "lib/http/responses.hpp"

#include <string>

#include "lib/http/html_escape.hpp"

namespace http {

std::string_view StatusText(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    default:
      // Redirect puts this text inside its link, so an unlisted status gives a link without text.
      return {};
  }
}

void Error(ResponseWriter& w, std::string_view text, int status) {
  // A length set earlier for the intended body would not fit the error text.
  w.Header().Del("Content-Length");
  w.Header().Set("Content-Type", "text/plain; charset=utf-8");
  // Tells browsers to keep to the declared plain text, even if the message looks like HTML.
  w.Header().Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(status);
  std::string body(text);
  body.push_back('\n');
  (void)w.Write(body);
}

void NotFound(ResponseWriter& w, Request&) { Error(w, "404 page not found", 404); }

void Redirect(ResponseWriter& w, Request& r, std::string_view location, int status) {
  w.Header().Set("Location", location);
  // HEAD gets the same Content-Type as GET, but the body itself is written for GET alone.
  bool with_body = r.method == "GET" || r.method == "HEAD";
  if (with_body) w.Header().Set("Content-Type", "text/html; charset=utf-8");
  w.WriteHeader(status);
  if (with_body && r.method == "GET") {
    // The location is escaped because it lands inside a quoted attribute; the Location header
    // above carries it as given. With status 302 the link text is "Found".
    std::string body = "<a href=\"" + HtmlEscape(location) + "\">";
    body += StatusText(status);
    body += "</a>.\n\n";
    (void)w.Write(body);
  }
}

}  // namespace http
