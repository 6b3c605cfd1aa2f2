#pragma once
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vexora::test {

struct HttpAnswer {
  long status = 0;  // 0: the exchange failed
  std::string body;
  std::string error;  // libcurl's words when the exchange failed
  nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

// One plain HTTPS POST through libcurl, trusting only the authority in `caFile` (the shared test
// authority when empty). The headers default to the two fields the library sends.
HttpAnswer postOnce(const std::string& url, const std::string& body,
                    const std::vector<std::string>& headers = {"Content-Type: application/json",
                                                               "Content-Encoding: gzip deafult"},
                    const std::string& caFile = {});

}  // namespace vexora::test
