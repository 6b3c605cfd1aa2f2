#pragma once
#include <string>
#include <string_view>

#include "core/MessageEncryption.hpp"

namespace vexora {

// The kind of request, which chooses the collector endpoint.
enum class TypeAPIUrl {
  cofiguration,  // "new?": registration, no user id in the query
  event,         // "log?": batch upload
  firebase,      // "fcmtoken?": push-token update
};

// The full address of a request: "https://<appkey>.<endpoint>appkey=..&sdkversion=..
// &Appversion=..[&userid=..]&deviceId=<device id text, freshly encrypted>", nothing escaped.
// For `event` and `firebase` it prints the address and the app key. Thread-safe.
// Gives "" when the random source fails: without fresh salts no device id can be sent, and the
// service call treats the empty address like any address that does not parse (nothing is sent,
// the handler receives nothing).
std::string encriptedURL(std::string_view appkey, TypeAPIUrl type);
std::string encriptedURL(std::string_view appkey, TypeAPIUrl type, RandomSource random);

// Kept for callers of the old interface; always "".
std::string encriptedConfigurationURL();

}  // namespace vexora
