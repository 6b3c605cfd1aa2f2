/*
 * Makes web views that record each evaluated script on their factory and answer with the factory's
 * current result. Views lock and write the factory's fields directly through a reference, so the
 * factory must outlive every view.
 */
#include "support/FakeWebViewFactory.hpp"

#include <utility>

#include "platform/DispatchQueue.hpp"

namespace vexora::test {

class FakeWebViewFactory::View final : public platform::WebView {
 public:
  explicit View(FakeWebViewFactory& factory) : factory_(factory) {}

  void evaluate(std::string_view script,
                std::function<void(std::optional<std::string>)> completion) override {
    std::optional<std::string> result;
    {
      std::lock_guard<std::mutex> lock(factory_.mutex_);
      factory_.scripts_.emplace_back(script);
      // The result is read at evaluation time, so a later setResult leaves an answer already
      // queued unchanged.
      result = factory_.result_;
    }
    // The completion always runs later on the main queue, never inside evaluate.
    platform::DispatchQueue::main().async(
        [completion = std::move(completion), result = std::move(result)] { completion(result); });
  }

 private:
  FakeWebViewFactory& factory_;
};

void FakeWebViewFactory::setResult(std::optional<std::string> result) {
  std::lock_guard<std::mutex> lock(mutex_);
  result_ = std::move(result);
}

int FakeWebViewFactory::viewsMade() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return viewsMade_;
}

std::vector<std::string> FakeWebViewFactory::scripts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return scripts_;
}

std::shared_ptr<platform::WebView> FakeWebViewFactory::makeWebView() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++viewsMade_;
  return std::make_shared<View>(*this);
}

}  // namespace vexora::test
