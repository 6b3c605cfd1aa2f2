#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/WebViewFactory.hpp"

namespace vexora::test {

// Web views whose every evaluation gives a set result (nothing to start with), on the main queue.
// Thread-safe.
class FakeWebViewFactory final : public platform::WebViewFactory {
 public:
  void setResult(std::optional<std::string> result);
  // How many views were made, and every script evaluated, in order.
  int viewsMade() const;
  std::vector<std::string> scripts() const;

  std::shared_ptr<platform::WebView> makeWebView() override;

 private:
  class View;
  mutable std::mutex mutex_;
  std::optional<std::string> result_;
  int viewsMade_ = 0;
  std::vector<std::string> scripts_;
};

}  // namespace vexora::test
