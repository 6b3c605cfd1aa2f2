#pragma once
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexora::test {

// One part of a multipart/form-data body, as it was received.
struct ReceivedPart {
  std::string name;
  std::string fileName;
  std::string contentType;
  std::string content;
};

// A request as the responder received it.
struct ReceivedRequest {
  std::string method;
  std::string path;                                          // without the query
  std::string target;                                        // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
  std::string body;                                          // the raw body
  std::vector<ReceivedPart> parts;                           // of a multipart/form-data body
  std::size_t connection = 0;  // which connection it came on, counted from 1 in accept order

  // The first value of the header field `name` (any case); "" when absent.
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
  // The names of all header fields in lower case, one entry per field.
  std::multiset<std::string> headerNames() const;
};

// What the responder does with one request. The scripted server sends the body with its
// Content-Length whatever the status, 204 and 205 included, although those must not carry one: a
// client that trusts the status and keeps the connection then finds the body where the next
// answer should start. The fake client hands status, type and body over as they are.
struct ScriptedReply {
  int status = 200;
  std::string body = "{}";
  std::string contentType = "application/json";
  bool gzip = false;    // compress the body when the request accepts gzip (server only)
  bool hangUp = false;  // close the connection at once, answering nothing

  static ScriptedReply closeWithoutAnswer() { return {.hangUp = true}; }
};

// Answers requests through a script and records them: the scripted HTTPS server, or the fake
// HTTP client where a test needs the answers but not the transport. Thread-safe.
class ScriptedResponder {
 public:
  using Script = std::function<ScriptedReply(const ReceivedRequest&)>;

  virtual ~ScriptedResponder() = default;

  // Replaces the script; the default answers 200 with "{}".
  virtual void setScript(Script script) = 0;
  // Answers every request with `reply`.
  void reply(ScriptedReply reply);
  // Answers the requests from now on with `replies` in turn, the last one repeated.
  void replyInTurn(std::vector<ScriptedReply> replies);

  virtual std::vector<ReceivedRequest> requests() const = 0;
  virtual std::size_t requestCount() const = 0;
};

}  // namespace vexora::test
