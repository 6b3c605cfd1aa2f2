#pragma once
#include <cstddef>
#include <exception>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "service/CollectorBatchReader.hpp"
#include "service/CollectorRequest.hpp"
#include "store/CollectorStore.hpp"

namespace vexora::collector {

struct CollectorAnswer {
  int status = 200;
  nlohmann::json body;
};

// A request whose address (host, target) has been checked: a registered app and a device id
// that verified. Only such a request has its body read.
struct AdmittedRequest {
  CollectorRequest request;
  CollectorApp app;
  std::string deviceId;  // decrypted
};

// What the collector answers to each request, independent of the HTTP server.
// Thread-safe; every refusal is a JSON object {"success": false, "reason": ...} with an error
// status, and nothing is written for a refused request.
class CollectorService {
 public:
  // `password` decrypts the device id of every address; `batches` bounds and places batches.
  CollectorService(CollectorStore& store, std::string password,
                   CollectorBatchReader::Options batches = {});

  // Checks the address alone, before any of the body is read: a refusal, or the admitted request.
  std::variant<CollectorAnswer, AdmittedRequest> admit(CollectorEndpoint endpoint,
                                                       std::string_view host,
                                                       std::string_view target);
  // Reads the body of an admitted request from `body` and answers it.
  CollectorAnswer handle(const AdmittedRequest& admitted, std::istream& body);

  static CollectorAnswer refusal(int status, std::string reason);
  // Runs `work`; an exception out of it is put on the console and becomes the answer 500 "storage
  // failure": whatever was written in it was rolled back, and the library sends its records again.
  template <class Work>
  static auto guard(Work&& work) -> decltype(work()) {
    try {
      return work();
    } catch (const std::exception& e) {
      return failure(e);
    }
  }

  // A registration or push-token body is a few small members: one larger than this is refused
  // before it is parsed, whatever the limit on batch bodies.
  static constexpr std::size_t kMaxSmallBodyBytes = 1u << 20;

 private:
  static CollectorAnswer failure(const std::exception& e);
  CollectorAnswer handleChecked(const AdmittedRequest& admitted, std::istream& body);
  static std::optional<nlohmann::json> readSmallObject(std::istream& body, CollectorError& error);

  CollectorStore& store_;
  const std::string password_;
  const CollectorBatchReader::Options batches_;
};

}  // namespace vexora::collector
