#include "context/VXDeviceUserAgent.hpp"

#include <memory>
#include <optional>
#include <string>

#include "core/StoredSettings.hpp"
#include "core/VX_Constant.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/WebViewFactory.hpp"

namespace vexora {

void VXDeviceUserAgent::vxGetDeviceUserAgent() {
  platform::DispatchQueue::main().async([] {
    auto view = platform::WebViewFactory::shared().makeWebView();
    auto* evaluating = view.get();
    // The completion keeps the view alive until the answer is in; it is released on the main
    // thread with the completion.
    evaluating->evaluate("navigator.userAgent",
                         [view = std::move(view)](std::optional<std::string> agent) {
                           setUserDefault(VX_Constant::kUSER_AGENT, agent.value_or(""));
                         });
  });
}

}  // namespace vexora
