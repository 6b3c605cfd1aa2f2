#pragma once
#include <cstddef>
#include <functional>
#include <memory>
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
  std::string body;    // the raw body (empty for multipart; see parts)
  std::vector<ReceivedPart> parts;

  // The first value of the header field `name` (any case); "" when absent.
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
};

// What the server answers.
struct ScriptedReply {
  int status = 200;
  std::string body = "{}";
  std::string contentType = "application/json";
};

// An HTTPS server on 127.0.0.1 at a free port that answers every POST through a script and
// records what it received. Starts in the constructor, stops in the destructor. Thread-safe.
class ScriptedHttpsServer {
 public:
  using Script = std::function<ScriptedReply(const ReceivedRequest&)>;

  // Requests it can hold at once; each worker is a thread, costly under ThreadSanitizer.
  static constexpr std::size_t kDefaultWorkers = 8;

  // Serves with the shared test certificates.
  explicit ScriptedHttpsServer(std::size_t workers = kDefaultWorkers);
  // Serves with the given server certificate and key (PEM files).
  ScriptedHttpsServer(const std::string& certFile, const std::string& keyFile,
                      std::size_t workers = kDefaultWorkers);
  ~ScriptedHttpsServer();
  ScriptedHttpsServer(const ScriptedHttpsServer&) = delete;
  ScriptedHttpsServer& operator=(const ScriptedHttpsServer&) = delete;

  int port() const;
  // "https://<label>.collector.localhost:<port><pathAndQuery>".
  std::string url(std::string_view pathAndQuery, std::string_view label = "app") const;

  // Replaces the script; the default answers 200 with "{}". The script runs on server threads,
  // possibly several at once.
  void setScript(Script script);
  // Answers every request with `reply`.
  void reply(ScriptedReply reply);

  std::vector<ReceivedRequest> requests() const;
  std::size_t requestCount() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vexora::test
