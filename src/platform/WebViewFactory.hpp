#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vexora::platform {

// A web view that is never shown. Created, used and released on the main thread.
class WebView {
 public:
  virtual ~WebView() = default;

  // Evaluates a script; `completion` runs once, later, on the main queue, with the result as
  // text, or nullopt when there is none (no engine, a script error, a non-text result).
  // The caller keeps the view alive until the completion has run (the completion may own it);
  // the view releases the completion once it has run.
  virtual void evaluate(std::string_view script,
                        std::function<void(std::optional<std::string>)> completion) = 0;
};

// Makes web views. Thread-safe.
class WebViewFactory {
 public:
  virtual ~WebViewFactory() = default;
  static WebViewFactory& shared();

  // A new web view, owned by the caller.
  virtual std::shared_ptr<WebView> makeWebView() = 0;
};

}  // namespace vexora::platform
