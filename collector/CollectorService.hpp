#pragma once
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "CollectorRequest.hpp"

namespace vexora::collector {

class CollectorStore;

struct CollectorAnswer {
  int status = 200;
  nlohmann::json body;
};

// What the collector answers to each request, independent of the HTTP server.
// Thread-safe; every refusal is a JSON object {"success": false, "reason": ...} with an error
// status, and nothing is written for a refused request.
class CollectorService {
 public:
  // `password` decrypts the device id of every address.
  CollectorService(CollectorStore& store, std::string password);

  CollectorAnswer handle(CollectorEndpoint endpoint, std::string_view host, std::string_view target,
                         std::string_view body);

  static CollectorAnswer refusal(int status, std::string reason);

 private:
  CollectorAnswer handleChecked(CollectorEndpoint endpoint, std::string_view host,
                                std::string_view target, std::string_view body);

  CollectorStore& store_;
  const std::string password_;
};

}  // namespace vexora::collector
