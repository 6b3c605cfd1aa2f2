/*
 * Sends the library's HTTP calls as JSON text, as flattened form fields, or as multipart parts
 * with an optional JPEG image, each through send, which hands the result back on the main queue.
 * There answer turns the result into a dictionary or nothing, plus a failure text. The handler
 * runs first, and the failure text, if any, is printed after it. The JSON and form calls only
 * notify unReachable when the network is down and still send the request; the multipart calls
 * don't check reachability.
 */
#include "storage/VXServiceController.hpp"

#include <utility>

#include "core/AnswerJson.hpp"
#include "platform/Console.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/HttpClient.hpp"
#include "platform/Platform.hpp"
#include "platform/Reachability.hpp"

namespace vexora {

namespace {

using platform::HttpRequest;
using platform::HttpResult;

// The quality passed to jpegData for an uploaded image.
constexpr double kImageQuality = 0.5;

// The answer rules shared by every call; runs on the main queue. Returns the dictionary for the
// handler, or nothing with `failure` set to what is printed after the handler, if anything.
std::optional<nlohmann::json> answer(const HttpResult& result, std::string& failure) {
  // No response at all: the handler gets nothing and the transport's error text is printed after
  // it.
  if (!result.response) {
    failure = result.error;
    return std::nullopt;
  }
  const platform::HttpResponse& response = *result.response;
  // These statuses carry no content, so the handler gets nothing and nothing is printed; every
  // other status is judged by its body alone.
  if (response.status == 204 || response.status == 205) return std::nullopt;
  try {
    nlohmann::json body = AnswerJson::parse(response.body);
    // A body that parses to something other than an object, such as an array or a number, also
    // gives nothing, with nothing printed.
    if (body.is_object()) return body;
  } catch (const nlohmann::json::exception& e) {
    // Only a parse failure caught here produces a failure line.
    failure = e.what();
  }
  return std::nullopt;
}

void send(HttpRequest request, VXServiceController::Handler handler) {
  platform::Platform::httpClient().send(std::move(request), platform::Platform::mainQueue(),
                                        [handler = std::move(handler)](HttpResult result) {
                                          std::string failure;
                                          std::optional<nlohmann::json> dictionary = answer(
                                              result, failure);
                                          // A null handler is skipped, but a failure is still
                                          // printed.
                                          if (handler) handler(std::move(dictionary));
                                          if (!failure.empty())
                                            platform::Console::standard().printLine(failure);
                                        });
}

// Nested values as "key[member]" and "key[]"; Booleans as true/false, null as an empty value.
void flatten(const std::string& key, const nlohmann::json& value, platform::HttpFormFields& form) {
  // Example: {"a":{"b":1},"c":[true,null]} gives a[b]=1, c[]=true and c[]= (empty), since the
  // empty top-level key leaves the outer member names bare.
  if (value.is_object()) {
    for (const auto& [member, inner] : value.items()) {
      flatten(key.empty() ? member : key + "[" + member + "]", inner, form);
    }
  } else if (value.is_array()) {
    // Every element repeats the same "key[]" name, so the order of the fields carries the array's
    // order.
    for (const auto& inner : value) flatten(key + "[]", inner, form);
  } else if (value.is_string()) {
    form.fields.emplace_back(key, value.get<std::string>());
  } else if (value.is_null()) {
    form.fields.emplace_back(key, "");
  } else {
    // Numbers and Booleans go as their JSON text, for example 2.5 as "2.5".
    form.fields.emplace_back(key, value.dump());
  }
}

// Each parameter becomes a text part with no file name or content type, in the map's sorted key
// order.
platform::HttpMultipart textParts(const std::map<std::string, std::string>& parameters,
                                  bool withAppendURL) {
  platform::HttpMultipart multipart;
  for (const auto& [name, value] : parameters) {
    // Image uploads leave out the appendURL parameter; calls with parameters only keep it.
    if (!withAppendURL && name == "appendURL") continue;
    multipart.parts.push_back({name, value, std::nullopt, std::nullopt});
  }
  return multipart;
}

}  // namespace

std::unique_ptr<VXServiceController> VXServiceController::instance() {
  // Each call makes a fresh controller.
  return std::make_unique<VXServiceController>();
}

bool VXServiceController::networkReachable() const {
  return platform::Platform::reachability().isReachable();
}

void VXServiceController::hitPostServiceJsonForm(const nlohmann::json& parameters,
                                                 const std::string& apiURL,
                                                 const UnReachable& unReachable,
                                                 Handler handler) const {
  // A text that is not valid UTF-8 goes out with U+FFFD in its place rather than stopping the call.
  hitPostServiceJsonForm(parameters.dump(2, ' ', false, nlohmann::json::error_handler_t::replace),
                         apiURL, unReachable, std::move(handler));
}

void VXServiceController::hitPostServiceJsonForm(std::string body, const std::string& apiURL,
                                                 const UnReachable& unReachable,
                                                 Handler handler) const {
  // Unreachability only calls the notifier; the request is still sent and fails or succeeds on its
  // own.
  if (!networkReachable() && unReachable) unReachable();
  HttpRequest request;
  request.url = apiURL;
  // "gzip deafult" with a plain body is what the collector expects; it is not compression.
  request.headers = {{"Content-Type", "application/json"}, {"Content-Encoding", "gzip deafult"}};
  request.body = std::move(body);
  send(std::move(request), std::move(handler));
}

void VXServiceController::hitPostService(const nlohmann::json& parameters,
                                         const std::string& apiUrl, const UnReachable& unReachable,
                                         Handler handler) const {
  if (!networkReachable() && unReachable) unReachable();
  HttpRequest request;
  request.url = apiUrl;
  platform::HttpFormFields form;
  // Parameters that aren't an object send an empty form.
  if (parameters.is_object()) flatten("", parameters, form);
  request.body = std::move(form);
  send(std::move(request), std::move(handler));
}

void VXServiceController::hitMultipartForImage(const std::map<std::string, std::string>& parameters,
                                               const std::optional<platform::Image>& image,
                                               const std::string& apiUrl, const UnReachable&,
                                               Handler handler) const {
  platform::HttpMultipart multipart = textParts(parameters, false);
  if (image) {
    // If JPEG encoding fails, the image part is left out and the text parts are sent alone.
    if (auto jpeg = image->jpegData(kImageQuality)) {
      // Named and typed as the receiving side has always expected, though the data is JPEG.
      multipart.parts.push_back(
          {"image", std::string(jpeg->begin(), jpeg->end()), "file.png", "image/png"});
    }
  }
  HttpRequest request;
  request.url = apiUrl;
  request.body = std::move(multipart);
  send(std::move(request), std::move(handler));
}

void VXServiceController::hitMultipartOnlyParam(
    const std::map<std::string, std::string>& parameters, const std::string& url,
    const UnReachable&, Handler handler) const {
  HttpRequest request;
  request.url = url;
  // The appendURL parameter is kept here as an ordinary text part.
  request.body = textParts(parameters, true);
  send(std::move(request), std::move(handler));
}

}  // namespace vexora
