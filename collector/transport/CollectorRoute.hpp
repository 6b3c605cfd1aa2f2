#pragma once
#include <cstddef>
#include <variant>

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>

#include "service/CollectorService.hpp"

namespace vexora::collector {

// The HTTP side of a request head: which endpoint it addresses and whether its body can be read
// as sent. The body is never decoded, so the size limit holds on the bytes the service parses.
class CollectorRoute {
 public:
  // Largest request head (request line and fields) read; a chunked body's chunk extensions and
  // trailer fields count against it too.
  static constexpr std::size_t kHeadLimit = 16 * 1024;

  // A refusal (405 not a POST, 404 no such endpoint, 415 a coded body, 501 a transfer coding
  // other than chunked), or what the service admits of the address.
  static std::variant<CollectorAnswer, AdmittedRequest> admit(
      CollectorService& service, const boost::beast::http::request_header<>& head);
  // The answer to a request the HTTP parser refused (body over the limit, head too large,
  // malformed head or framing).
  static CollectorAnswer refusalFor(const boost::beast::error_code& error);
};

}  // namespace vexora::collector
