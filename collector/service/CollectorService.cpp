/*
 * Answers collector requests in two stages. `admit` checks only the address: it parses the
 * request, finds the app by its key and decrypts the device id with the service's password.
 * `handle` then reads the body and, depending on the endpoint, stores a batch, registers an
 * installation or stores a push token through the shared store. Both stages run inside `guard`, so
 * a thrown exception becomes a 500 answer instead of escaping. Registration and token bodies are
 * read whole up to a size bound, while batches are streamed through the batch reader.
 */
#include "service/CollectorService.hpp"

#include <array>
#include <iostream>

#include "core/MessageEncryption.hpp"
#include "core/VX_Constant.hpp"
#include "service/CollectorBatchReader.hpp"
#include "service/CollectorPayload.hpp"
#include "store/CollectorStore.hpp"

namespace vexora::collector {
namespace {

using nlohmann::json;

// nlohmann's dump throws a type error on invalid UTF-8 under its default strict handler, so a
// successful dump shows the text is valid.
bool isUtf8(const std::string& text) {
  try {
    (void)json(text).dump();
    return true;
  } catch (const json::exception&) {
    return false;
  }
}

}  // namespace

CollectorService::CollectorService(CollectorStore& store, std::string password,
                                   CollectorBatchReader::Options batches)
    : store_(store), password_(std::move(password)), batches_(std::move(batches)) {}

CollectorAnswer CollectorService::refusal(int status, std::string reason) {
  // Every refusal has the same shape: success false and a reason.
  return {status, {{VX_Constant::kSUCCESS, false}, {"reason", std::move(reason)}}};
}

std::variant<CollectorAnswer, AdmittedRequest> CollectorService::admit(CollectorEndpoint endpoint,
                                                                       std::string_view host,
                                                                       std::string_view target) {
  return guard([&]() -> std::variant<CollectorAnswer, AdmittedRequest> {
    CollectorError error;
    auto request = CollectorRequest::parse(endpoint, host, target, error);
    if (!request) return refusal(error.status, error.reason);
    // The app is looked up before decryption, so an unknown key costs no decryption and answers
    // 404.
    std::optional<CollectorApp> app = store_.findApp(request->appKey);
    if (!app) return refusal(404, "unknown app key");
    std::optional<std::string> deviceId = decryptMessage(request->encryptedDeviceId, password_);
    // A failed decryption, an empty plaintext and one that is not UTF-8 all get the same 403.
    if (!deviceId || deviceId->empty() || !isUtf8(*deviceId)) {
      return refusal(403, "deviceId does not verify");
    }
    return AdmittedRequest{std::move(*request), std::move(*app), std::move(*deviceId)};
  });
}

CollectorAnswer CollectorService::handle(const AdmittedRequest& admitted, std::istream& body) {
  return guard([&] { return handleChecked(admitted, body); });
}

CollectorAnswer CollectorService::failure(const std::exception& e) {
  // The exception text goes only to the console; the answer carries a fixed reason.
  std::cerr << "vexora-collector: request failed: " << e.what() << '\n';
  return refusal(500, "storage failure");
}

CollectorAnswer CollectorService::handleChecked(const AdmittedRequest& admitted,
                                                std::istream& body) {
  CollectorError error;
  const CollectorRequest& request = admitted.request;
  const CollectorApp& app = admitted.app;

  // Batches take a separate path: their bodies are streamed rather than read into memory as the
  // small bodies are.
  if (request.endpoint == CollectorEndpoint::batch) {
    // Known before the body is read: an unknown installation costs no parse.
    const std::optional<std::int64_t> installation = store_.findInstallation(
        app.key, request.userId, admitted.deviceId);
    if (!installation) return refusal(404, "unknown installation");
    std::optional<CollectorBatch> batch = CollectorBatchReader::read(body, error, batches_);
    if (!batch) return refusal(error.status, error.reason);
    // Storing happens only after the whole batch was read and checked, so a malformed body writes
    // nothing.
    store_.storeBatch(*installation, *batch);
    json answer = {{VX_Constant::kSUCCESS, true}};
    // Each name kMiscNames[i] is answered with the app's misc value at the same index.
    for (std::size_t i = 0; i < kMiscNames.size(); ++i) answer[kMiscNames[i]] = app.misc[i];
    return {200, answer};
  }

  const std::optional<json> payload = readSmallObject(body, error);
  if (!payload) return refusal(error.status, error.reason);
  if (request.endpoint == CollectorEndpoint::registration) {
    if (!CollectorPayload::checkRegistration(*payload, error)) {
      return refusal(error.status, error.reason);
    }
    // The payload is stored as its canonical text, and the store supplies the user id given back
    // in the answer.
    const std::string userId = store_.registerInstallation(app.key, admitted.deviceId,
                                                           request.sdkVersion, request.appVersion,
                                                           CollectorPayload::canonical(*payload));
    return {200, {{VX_Constant::kSUCCESS, true}, {VX_Constant::kUSER_ID, userId}}};
  }
  const std::optional<std::string> token = CollectorPayload::readToken(*payload, request.userId,
                                                                       request.appKey, error);
  if (!token) return refusal(error.status, error.reason);
  // A false result from the store means no installation matched, answered as 404 like the batch
  // path.
  if (!store_.storeToken(app.key, admitted.deviceId, request.userId, request.sdkVersion,
                         request.appVersion, *token)) {
    return refusal(404, "unknown installation");
  }
  return {200, {{VX_Constant::kSUCCESS, true}}};
}

std::optional<json> CollectorService::readSmallObject(std::istream& body, CollectorError& error) {
  // In blocks: these bodies are a few hundred bytes, and the limit is only a bound.
  std::string text;
  std::array<char, 4096> block;
  // Reads 4096-byte blocks until the stream ends or the text has passed the limit, so at most the
  // limit plus one block is held. The last short read sets failbit, but gcount still gives its
  // bytes, which are appended before the loop ends.
  do {
    body.read(block.data(), static_cast<std::streamsize>(block.size()));
    text.append(block.data(), static_cast<std::size_t>(body.gcount()));
  } while (body && text.size() <= kMaxSmallBodyBytes);
  // A body of exactly kMaxSmallBodyBytes passes; one byte more is refused with 413 before any
  // parse.
  if (text.size() > kMaxSmallBodyBytes) {
    error = {413, "body too large"};
    return std::nullopt;
  }
  return CollectorPayload::parseObject(text, error);
}

}  // namespace vexora::collector
