/*
 * Answers HTTP requests without a network. send turns each request into a record of what a server
 * would have received, numbers it, asks the current script for a reply, and posts that reply's
 * result to the caller's queue. The records, script, hold flag and held posts share one mutex, and
 * the script runs without that lock held. While answers are held, each post waits in arrival order
 * until releaseAnswers runs them.
 */
#include "support/FakeHttpClient.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "platform/DispatchQueue.hpp"

namespace vexora::test {

namespace {

using platform::HttpFormFields;
using platform::HttpMultipart;

// What a server would have received; see the class comment.
ReceivedRequest recorded(const platform::HttpRequest& request) {
  ReceivedRequest r;
  r.method = request.method;
  const auto scheme = request.url.find("://");
  const auto authorityStart = scheme == std::string::npos ? 0 : scheme + 3;
  const auto authorityEnd = std::min(request.url.find_first_of("/?", authorityStart),
                                     request.url.size());
  r.target = request.url.substr(authorityEnd);
  if (r.target.empty() || r.target.front() == '?') r.target = "/" + r.target;
  r.path = r.target.substr(0, r.target.find('?'));
  r.headers.emplace_back("Host", request.url.substr(authorityStart, authorityEnd - authorityStart));
  r.headers.insert(r.headers.end(), request.headers.begin(), request.headers.end());
  if (const auto* text = std::get_if<std::string>(&request.body)) {
    r.body = *text;
  } else if (const auto* form = std::get_if<HttpFormFields>(&request.body)) {
    for (const auto& [name, value] : form->fields) r.parts.push_back({name, "", "", value});
  } else {
    // Any body that is neither text nor a form is read as multipart, and a part's missing file
    // name or content type is recorded as an empty string.
    for (const auto& part : std::get<HttpMultipart>(request.body).parts) {
      r.parts.push_back(
          {part.name, part.fileName.value_or(""), part.contentType.value_or(""), part.data});
    }
  }
  return r;
}

platform::HttpResult result(const ScriptedReply& reply) {
  // libcurl's words for a connection closed before any answer.
  if (reply.hangUp) return {std::nullopt, "Server returned nothing (no headers, no data)"};
  platform::HttpResponse response{reply.status, {{"Content-Type", reply.contentType}}, reply.body};
  return {std::move(response), ""};
}

}  // namespace

void FakeHttpClient::send(platform::HttpRequest request, platform::DispatchQueue& queue,
                          Completion completion) {
  ReceivedRequest received = recorded(request);
  Script script;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Connection numbers start at 1 and follow arrival order, because numbering and appending
    // happen under the same lock.
    received.connection = received_.size() + 1;
    received_.push_back(received);
    script = script_;
  }
  platform::HttpResult answer = result(script ? script(received) : ScriptedReply{});
  // The queue is captured by reference, so it must outlive any held post; the answer and
  // completion are moved into the queued work item.
  auto post = [&queue, completion = std::move(completion), answer = std::move(answer)]() mutable {
    queue.async([completion = std::move(completion), answer = std::move(answer)]() mutable {
      completion(std::move(answer));
    });
  };
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (holding_) {
      // The request is already recorded and scripted at this point; holding only defers the post
      // to the queue.
      held_.push_back(std::move(post));
      return;
    }
  }
  post();
}

void FakeHttpClient::holdAnswers() {
  std::lock_guard<std::mutex> lock(mutex_);
  holding_ = true;
}

void FakeHttpClient::releaseAnswers() {
  std::vector<std::function<void()>> held;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    holding_ = false;
    held.swap(held_);
  }
  for (auto& post : held) post();
}

void FakeHttpClient::setScript(Script script) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_ = std::move(script);
}

std::vector<ReceivedRequest> FakeHttpClient::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::size_t FakeHttpClient::requestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_.size();
}

}  // namespace vexora::test
