#pragma once
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/HttpClient.hpp"
#include "support/ScriptedResponder.hpp"

namespace vexora::test {

// An HTTP client that puts nothing on the wire: it records each request and answers it through
// the script, on the queue the caller named, as a work item posted at once, so under mock time
// the answer arrives when the test runs that queue. A test that needs the transport itself
// (its header fields, its encoding of forms, its failures) uses the scripted HTTPS server.
// Thread-safe. Install with Platform::ScopedOverride scope({.httpClient = &client}).
//
// The record: method; path and target from the address; Host (the address's authority), then
// the request's own header fields; a text body as `body`; a form's fields or a multipart's parts
// as `parts` (a field has a name and content only). Each request counts as a connection of its
// own.
class FakeHttpClient final : public platform::HttpClient, public ScriptedResponder {
 public:
  // Runs the script inside the call; a reply that hangs up ends the exchange as a failure.
  void send(platform::HttpRequest request, platform::DispatchQueue& queue,
            Completion completion) override;

  // From now on the answers wait, as on a slow network, until releaseAnswers() posts them all in
  // the order the requests came.
  void holdAnswers();
  void releaseAnswers();

  void setScript(Script script) override;
  std::vector<ReceivedRequest> requests() const override;
  std::size_t requestCount() const override;

 private:
  mutable std::mutex mutex_;
  Script script_;                            // guarded by mutex_
  std::vector<ReceivedRequest> received_;    // guarded by mutex_
  bool holding_ = false;                     // guarded by mutex_
  std::vector<std::function<void()>> held_;  // posts of held answers; guarded by mutex_
};

}  // namespace vexora::test
