#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/Image.hpp"

namespace vexora {

// The library's HTTP calls to the collector. Holds no state: get one with instance(), make one
// call, drop it. Any thread may call; every handler runs exactly once, later, on the main queue.
class VXServiceController {
 public:
  // Receives the answer's JSON object, or nothing: a failed exchange, a 204 or 205 status, or an
  // answer that is not a JSON object. An integer too wide for 64 bits comes as the string of its
  // digits (AnswerJson).
  using Handler = std::function<void(std::optional<nlohmann::json> answer)>;
  // Runs on the calling thread, before the call returns, when the network is not reachable.
  using UnReachable = std::function<void()>;

  static std::unique_ptr<VXServiceController> instance();

  // POSTs `parameters` as pretty-printed JSON to `apiURL`, used as given. Sent even when the
  // network is not reachable (after `unReachable` has run).
  void hitPostServiceJsonForm(const nlohmann::json& parameters, const std::string& apiURL,
                              const UnReachable& unReachable, Handler handler) const;
  // The same with the body already written as that JSON text.
  void hitPostServiceJsonForm(std::string body, const std::string& apiURL,
                              const UnReachable& unReachable, Handler handler) const;

  // POSTs `parameters` form-URL-encoded, with no header field of the library's own.
  void hitPostService(const nlohmann::json& parameters, const std::string& apiUrl,
                      const UnReachable& unReachable, Handler handler) const;

  // Whether the network is reachable now.
  bool networkReachable() const;

  // POSTs one multipart part per entry except "appendURL", then the image as JPEG at quality
  // 0.5 when there is one and it converts. No reachability check; `unReachable` never runs.
  void hitMultipartForImage(const std::map<std::string, std::string>& parameters,
                            const std::optional<platform::Image>& image, const std::string& apiUrl,
                            const UnReachable& unReachable, Handler handler) const;

  // The same with every entry, "appendURL" included, and no image.
  void hitMultipartOnlyParam(const std::map<std::string, std::string>& parameters,
                             const std::string& url, const UnReachable& unReachable,
                             Handler handler) const;
};

}  // namespace vexora
