#pragma once
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vexora::platform {

class DispatchQueue;

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Name/value pairs that the client percent-encodes into an
// "application/x-www-form-urlencoded; charset=utf-8" body.
struct HttpFormFields {
  std::vector<std::pair<std::string, std::string>> fields;
};

// One part of a multipart/form-data body; a file part when fileName is set.
struct HttpFormPart {
  std::string name;
  std::string data;
  std::optional<std::string> fileName;
  std::optional<std::string> contentType;
};

// Parts that the client builds into a multipart/form-data body with its own boundary.
struct HttpMultipart {
  std::vector<HttpFormPart> parts;
};

struct HttpRequest {
  std::string method = "POST";
  std::string url;      // absolute https address, used as given
  HttpHeaders headers;  // sent in order, after the session's own
  std::variant<std::string, HttpFormFields, HttpMultipart> body;  // a string is sent as is
};

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;  // of the final answer, names as the server wrote them
  std::string body;     // decoded when the server compressed it
};

// The end of one exchange: a response under any status, or the failure's description.
struct HttpResult {
  std::optional<HttpResponse> response;  // absent when the exchange failed
  std::string error;                     // the transport's own words; set only on failure
};

// The process's shared HTTP session: many requests in flight at once, TLS peer and host checks
// always on, 60 s without progress ends an exchange. Each exchange puts its request on the wire
// once, on a connection of its own; a failure is never retried. The session adds
// "Accept-Encoding", "Accept-Language" and "User-Agent" to every request, worked out once at its
// first request; besides those and the request's own fields only Host and Content-Length go out
// (and the type of a form or multipart body). Thread-safe; owned by Platform, never destroyed.
class HttpClient {
 public:
  using Completion = std::function<void(HttpResult)>;

  virtual ~HttpClient() = default;

  // Starts the exchange at once and returns. `completion` runs exactly once, later, as a work
  // item on `queue`, never inside this call, even when the address does not parse; the client
  // keeps request and completion until then. `queue` must outlive the exchange.
  virtual void send(HttpRequest request, DispatchQueue& queue, Completion completion) = 0;
};

}  // namespace vexora::platform
