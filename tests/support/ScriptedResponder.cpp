/*
 * Implements header lookups on a recorded request, and the two canned scripts shared by every
 * responder, which both go through the subclass's setScript.
 */
#include "support/ScriptedResponder.hpp"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace vexora::test {

namespace {

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// Searches in arrival order, so a repeated field yields its first value.
std::string ReceivedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (sameName(key, name)) return value;
  }
  return "";
}

bool ReceivedRequest::hasHeader(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (sameName(key, name)) return true;
  }
  return false;
}

std::multiset<std::string> ReceivedRequest::headerNames() const {
  std::multiset<std::string> names;
  // Each pair is copied, so lowering the name leaves the recorded headers as received.
  for (auto [name, value] : headers) {
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    names.insert(std::move(name));
  }
  return names;
}

void ScriptedResponder::reply(ScriptedReply reply) {
  setScript([reply](const ReceivedRequest&) { return reply; });
}

void ScriptedResponder::replyInTurn(std::vector<ScriptedReply> replies) {
  if (replies.empty()) replies.emplace_back();
  // An empty list became one default reply above. The counter and mutex are shared, so every copy
  // of the script, on any thread, advances one count: with replies A and B, requests get A, B, B,
  // B.
  auto next = std::make_shared<std::size_t>(0);
  auto mutex = std::make_shared<std::mutex>();
  setScript([replies = std::move(replies), next, mutex](const ReceivedRequest&) {
    std::lock_guard<std::mutex> lock(*mutex);
    const std::size_t i = std::min(*next, replies.size() - 1);
    ++*next;
    return replies[i];
  });
}

}  // namespace vexora::test
