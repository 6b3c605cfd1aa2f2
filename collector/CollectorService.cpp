/*
 * Turns one request into an answer. First the address is parsed and the body is read as a JSON
 * object and checked for its endpoint. Then the app key and the encrypted device id are verified,
 * and only after that does the store write anything. handle wraps handleChecked so that any
 * exception is logged to standard error and becomes a 500 refusal. Registration answers with the
 * installation's user id, a batch answer carries the app's five misc texts, and a token update
 * answers plain success.
 */
#include "CollectorService.hpp"

#include <iostream>

#include "CollectorPayload.hpp"
#include "CollectorStore.hpp"
#include "core/MessageEncryption.hpp"

namespace vexora::collector {
namespace {

using nlohmann::json;

// Serialising with nlohmann's default strict error handler throws on invalid UTF-8, so a caught
// exception means the text is not valid UTF-8.
bool isUtf8(const std::string& text) {
  try {
    (void)json(text).dump();
    return true;
  } catch (const json::exception&) {
    return false;
  }
}

}  // namespace

CollectorService::CollectorService(CollectorStore& store, std::string password)
    : store_(store), password_(std::move(password)) {}

CollectorAnswer CollectorService::refusal(int status, std::string reason) {
  return {status, {{"success", false}, {"reason", std::move(reason)}}};
}

CollectorAnswer CollectorService::handle(CollectorEndpoint endpoint, std::string_view host,
                                         std::string_view target, std::string_view body) {
  try {
    return handleChecked(endpoint, host, target, body);
  } catch (const std::exception& e) {
    // The transaction was rolled back; the library keeps its records and sends them again.
    std::cerr << "vexora-collector: request failed: " << e.what() << '\n';
    return refusal(500, "storage failure");
  }
}

CollectorAnswer CollectorService::handleChecked(CollectorEndpoint endpoint, std::string_view host,
                                                std::string_view target, std::string_view body) {
  CollectorError error;
  const auto request = CollectorRequest::parse(endpoint, host, target, error);
  // Every payload check finishes before the store is queried, so a malformed body is refused
  // without touching the database.
  if (!request) return refusal(error.status, error.reason);
  const auto payload = CollectorPayload::parseObject(body, error);
  if (!payload) return refusal(error.status, error.reason);

  std::optional<BatchPayload> batch;
  std::optional<std::string> token;
  switch (endpoint) {
    case CollectorEndpoint::registration:
      if (!CollectorPayload::checkRegistration(*payload, error)) {
        return refusal(error.status, error.reason);
      }
      break;
    case CollectorEndpoint::batch:
      batch = CollectorPayload::readBatch(*payload, error);
      if (!batch) return refusal(error.status, error.reason);
      break;
    case CollectorEndpoint::token:
      token = CollectorPayload::readToken(*payload, error);
      if (!token) return refusal(error.status, error.reason);
      break;
  }

  const std::optional<CollectorApp> app = store_.findApp(request->appKey);
  if (!app) return refusal(404, "unknown app key");
  const std::optional<std::string> deviceId =
      decryptMessage(request->encryptedDeviceId, password_);
  // An empty or non-UTF-8 plaintext is refused with 403, the same as a failed decryption.
  if (!deviceId || deviceId->empty() || !isUtf8(*deviceId)) {
    return refusal(403, "deviceId does not verify");
  }

  if (endpoint == CollectorEndpoint::registration) {
    const std::string userId = store_.registerInstallation(
        app->key, *deviceId, request->sdkVersion, request->appVersion, *payload);
    return {200, {{"success", true}, {"userId", userId}}};
  }

  // The installation must match app key, user id and decrypted device id together, and a mismatch
  // in any of them gives 404.
  const std::optional<std::int64_t> installation =
      store_.findInstallation(app->key, request->userId, *deviceId);
  if (!installation) return refusal(404, "unknown installation");
  if (batch) {
    store_.storeBatch(*installation, *batch);
    json answer = {{"success", true}};
    // kMiscNames and app->misc share index order, so the answer gains custom_one through
    // custom_five from the app's stored texts.
    for (std::size_t i = 0; i < kMiscNames.size(); ++i) answer[kMiscNames[i]] = app->misc[i];
    return {200, answer};
  }
  // Only the token endpoint reaches this point, so token holds a value.
  store_.storeToken(*installation, *token);
  return {200, {{"success", true}}};
}

}  // namespace vexora::collector
