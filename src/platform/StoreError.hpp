#pragma once
#include <map>
#include <string>

namespace vexora::platform {

// A failure of the object store, described for the developer's console.
struct StoreError {
  int code = 0;  // the store engine's result code, or 0 when the store made none
  std::string localizedDescription;
  std::map<std::string, std::string> userInfo;

  // The user-info dictionary as one line of text.
  std::string userInfoDescription() const;
};

}  // namespace vexora::platform
