#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/ScriptedResponder.hpp"

namespace vexora::test {

class TestCertificates;

// An HTTPS server on 127.0.0.1 at a free port that answers every request through a script and
// records what it received. Each connection has its own thread. Starts in the constructor, stops
// in the destructor, which cuts open connections but waits for scripts still running.
// Thread-safe.
class ScriptedHttpsServer final : public ScriptedResponder {
 public:
  // Like most servers, it keeps a connection open for further requests unless the client asks
  // otherwise; `closeAfterOne` answers "Connection: close" and closes after every answer.
  enum class Connections { keepAlive, closeAfterOne };

  // Serves with the shared test certificates.
  explicit ScriptedHttpsServer(Connections connections = Connections::keepAlive);
  // Serves with the given server certificate and key (PEM files).
  ScriptedHttpsServer(const std::string& certFile, const std::string& keyFile,
                      Connections connections = Connections::keepAlive);
  ~ScriptedHttpsServer() override;
  ScriptedHttpsServer(const ScriptedHttpsServer&) = delete;
  ScriptedHttpsServer& operator=(const ScriptedHttpsServer&) = delete;

  int port() const;
  // "https://<label>.collector.localhost:<port><pathAndQuery>".
  std::string url(std::string_view pathAndQuery, std::string_view label = "app") const;

  // The script runs on connection threads, possibly several at once.
  void setScript(Script script) override;
  std::vector<ReceivedRequest> requests() const override;
  std::size_t requestCount() const override;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vexora::test
