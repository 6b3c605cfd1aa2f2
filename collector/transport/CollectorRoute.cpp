#include "transport/CollectorRoute.hpp"

#include <algorithm>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>

namespace vexora::collector {
namespace {

namespace http = boost::beast::http;

std::string_view view(boost::beast::string_view text) { return {text.data(), text.size()}; }

// Whether every field of that name passes.
template <typename Check>
bool allOf(const http::request_header<>& head, http::field name, Check check) {
  const auto [first, last] = head.equal_range(name);
  return std::all_of(first, last, [&](const auto& field) { return check(field.value()); });
}

// The library labels its plain body "gzip deafult", which names no coding; a real coding would
// need decoding, and so a limit on the decoded size, which the collector does without. The
// parser has already stripped the spaces and tabs around a field value.
bool isPlainBody(boost::beast::string_view coding) {
  return coding.empty() || boost::beast::iequals(coding, "identity") ||
         boost::beast::iequals(coding, "gzip deafult");
}

}  // namespace

std::variant<CollectorAnswer, AdmittedRequest> CollectorRoute::admit(
    CollectorService& service, const http::request_header<>& head) {
  // Which Host would name the app is ambiguous.
  if (head.count(http::field::host) > 1) return CollectorService::refusal(400, "malformed request");
  const std::string_view target = view(head.target());
  const std::optional<CollectorEndpoint> endpoint = CollectorRequest::endpointAt(target);
  if (!endpoint) return CollectorService::refusal(404, "no such endpoint");
  if (head.method() != http::verb::post)
    return CollectorService::refusal(405, "method not allowed");
  if (!allOf(head, http::field::content_encoding, isPlainBody)) {
    return CollectorService::refusal(415, "content encoding not supported");
  }
  if (!allOf(head, http::field::transfer_encoding, [](boost::beast::string_view coding) {
        return boost::beast::iequals(coding, "chunked");
      })) {
    return CollectorService::refusal(501, "transfer coding not supported");
  }
  return service.admit(*endpoint, view(head[http::field::host]), target);
}

CollectorAnswer CollectorRoute::refusalFor(const boost::beast::error_code& error) {
  if (error == http::error::body_limit) return CollectorService::refusal(413, "body too large");
  // A chunk line or trailer that overflows the read buffer is far past the head limit too.
  if (error == http::error::header_limit || error == http::error::buffer_overflow) {
    return CollectorService::refusal(431, "request head too large");
  }
  return CollectorService::refusal(400, "malformed request");
}

}  // namespace vexora::collector
