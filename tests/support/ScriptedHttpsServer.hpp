#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexora::test {

class TestCertificates;

// One part of a multipart/form-data body, as the server received it.
struct ReceivedPart {
  std::string name;
  std::string fileName;
  std::string contentType;
  std::string content;
};

// A request as the server received it.
struct ReceivedRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
  std::string body;    // the raw body
  std::vector<ReceivedPart> parts;  // of a multipart/form-data body
  std::size_t connection = 0;       // which connection it came on, counted from 1 in accept order

  // The first value of the header field `name` (any case); "" when absent.
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
  // The names of all header fields in lower case, one entry per field.
  std::multiset<std::string> headerNames() const;
};

// What the server does with one request. The body goes out with its Content-Length whatever the
// status, 204 and 205 included, although those must not carry one: a client that trusts the
// status and keeps the connection then finds the body where the next answer should start.
struct ScriptedReply {
  int status = 200;
  std::string body = "{}";
  std::string contentType = "application/json";
  bool gzip = false;     // compress the body when the request accepts gzip
  bool hangUp = false;   // close the connection at once, answering nothing

  static ScriptedReply closeWithoutAnswer() { return {.hangUp = true}; }
};

// An HTTPS server on 127.0.0.1 at a free port that answers every request through a script and
// records what it received. Each connection has its own thread. Starts in the constructor, stops
// in the destructor, which cuts open connections but waits for scripts still running.
// Thread-safe.
class ScriptedHttpsServer {
 public:
  using Script = std::function<ScriptedReply(const ReceivedRequest&)>;

  // Like most servers, it keeps a connection open for further requests unless the client asks
  // otherwise; `closeAfterOne` answers "Connection: close" and closes after every answer.
  enum class Connections { keepAlive, closeAfterOne };

  // Serves with the shared test certificates.
  explicit ScriptedHttpsServer(Connections connections = Connections::keepAlive);
  // Serves with the given server certificate and key (PEM files).
  ScriptedHttpsServer(const std::string& certFile, const std::string& keyFile,
                      Connections connections = Connections::keepAlive);
  ~ScriptedHttpsServer();
  ScriptedHttpsServer(const ScriptedHttpsServer&) = delete;
  ScriptedHttpsServer& operator=(const ScriptedHttpsServer&) = delete;

  int port() const;
  // "https://<label>.collector.localhost:<port><pathAndQuery>".
  std::string url(std::string_view pathAndQuery, std::string_view label = "app") const;

  // Replaces the script; the default answers 200 with "{}". The script runs on connection
  // threads, possibly several at once.
  void setScript(Script script);
  // Answers every request with `reply`.
  void reply(ScriptedReply reply);
  // Answers the requests from now on with `replies` in turn, the last one repeated.
  void replyInTurn(std::vector<ScriptedReply> replies);

  std::vector<ReceivedRequest> requests() const;
  std::size_t requestCount() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vexora::test
