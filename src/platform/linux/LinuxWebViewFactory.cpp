/*
 * Supplies web views that run no script. Each evaluation answers with no result, delivered later
 * on the main queue, and each call to makeWebView returns a new view.
 */
#include <utility>

#include "platform/DispatchQueue.hpp"
#include "platform/Platform.hpp"
#include "platform/WebViewFactory.hpp"

namespace vexora::platform {

namespace {

// No web engine on this platform: every evaluation gives nothing, still on the main queue.
class LinuxWebView final : public WebView {
 public:
  void evaluate(std::string_view,
                std::function<void(std::optional<std::string>)> completion) override {
    // The completion is moved into the posted task, so it is called there, once, and never from
    // within evaluate itself.
    DispatchQueue::main().async([completion = std::move(completion)] { completion(std::nullopt); });
  }
};

class LinuxWebViewFactory final : public WebViewFactory {
 public:
  std::shared_ptr<WebView> makeWebView() override { return std::make_shared<LinuxWebView>(); }
};

WebViewFactory& defaultWebView() {
  static auto* factory = new LinuxWebViewFactory;
  return *factory;
}

}  // namespace

WebViewFactory& Platform::webView() { return pick(&Overrides::webView, &defaultWebView); }

WebViewFactory& WebViewFactory::shared() { return Platform::webView(); }

}  // namespace vexora::platform
