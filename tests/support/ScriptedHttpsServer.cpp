#include "support/ScriptedHttpsServer.hpp"

#include <httplib.h>
#include <strings.h>

#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/TestCertificates.hpp"

namespace vexora::test {

std::string ReceivedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) {
      return value;
    }
  }
  return "";
}

bool ReceivedRequest::hasHeader(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) {
      return true;
    }
  }
  return false;
}

struct ScriptedHttpsServer::State {
  State(const std::string& cert, const std::string& key) : server(cert.c_str(), key.c_str()) {}

  httplib::SSLServer server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mutex;
  Script script;
  std::vector<ReceivedRequest> received;
};

ScriptedHttpsServer::ScriptedHttpsServer(std::size_t workers)
    : ScriptedHttpsServer(TestCertificates::shared().serverCertFile(),
                          TestCertificates::shared().serverKeyFile(), workers) {}

ScriptedHttpsServer::ScriptedHttpsServer(const std::string& certFile, const std::string& keyFile,
                                         std::size_t workers)
    : state_(std::make_shared<State>(certFile, keyFile)) {
  auto& server = state_->server;
  if (!server.is_valid()) throw std::runtime_error("scripted server: bad certificate or key");
  server.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
  // One request per connection, so that stopping never waits for an idle keep-alive.
  server.set_keep_alive_max_count(1);
  // Sanitizer builds handshake slowly; the default 5 s would cut them off.
  server.set_read_timeout(60, 0);
  server.set_write_timeout(60, 0);
  State* state = state_.get();
  server.Post(".*", [state](const httplib::Request& req, httplib::Response& res) {
    ReceivedRequest r;
    r.method = req.method;
    r.path = req.path;
    r.target = req.target;
    for (const auto& [key, value] : req.headers) r.headers.emplace_back(key, value);
    r.body = req.body;
    for (const auto& [name, file] : req.files) {
      r.parts.push_back({file.name, file.filename, file.content_type, file.content});
    }
    Script script;
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->received.push_back(r);
      script = state->script;
    }
    ScriptedReply reply = script ? script(r) : ScriptedReply{};
    res.status = reply.status;
    res.set_content(reply.body, reply.contentType.c_str());
  });
  state_->port = server.bind_to_any_port("127.0.0.1");
  if (state_->port <= 0) throw std::runtime_error("scripted server: no free port");
  state_->thread = std::thread([state] { state->server.listen_after_bind(); });
}

ScriptedHttpsServer::~ScriptedHttpsServer() {
  state_->server.stop();
  state_->thread.join();
}

int ScriptedHttpsServer::port() const { return state_->port; }

std::string ScriptedHttpsServer::url(std::string_view pathAndQuery, std::string_view label) const {
  return "https://" + std::string(label) + ".collector.localhost:" + std::to_string(port()) +
         std::string(pathAndQuery);
}

void ScriptedHttpsServer::setScript(Script script) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->script = std::move(script);
}

void ScriptedHttpsServer::reply(ScriptedReply reply) {
  setScript([reply](const ReceivedRequest&) { return reply; });
}

std::vector<ReceivedRequest> ScriptedHttpsServer::requests() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->received;
}

std::size_t ScriptedHttpsServer::requestCount() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->received.size();
}

}  // namespace vexora::test
