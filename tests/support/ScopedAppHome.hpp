#pragma once
#include <filesystem>
#include <memory>
#include <shared_mutex>

#include "platform/Platform.hpp"
#include "platform/linux/SqliteUserDefaults.hpp"
#include "support/TempHome.hpp"

namespace vexora::test {

// A throwaway application home, installed for the scope: Platform::fileManager() is rooted in it
// and Platform::userDefaults() is a real SQLite settings file in its Preferences folder.
//   vexora::test::ScopedAppHome app;
//   setUserDefault("k", "v"); app.reopenUserDefaults(); EXPECT_EQ(getUserDefault("k"), "v");
class ScopedAppHome {
 public:
  ScopedAppHome();
  ~ScopedAppHome();
  ScopedAppHome(const ScopedAppHome&) = delete;
  ScopedAppHome& operator=(const ScopedAppHome&) = delete;

  platform::FileManager& fileManager() { return home_.fileManager(); }
  // The settings store in force; valid until the next reopen.
  platform::SqliteUserDefaults& userDefaults();
  // Closes the settings file and opens it again, as the next launch of the host would; waits
  // for calls in progress.
  void reopenUserDefaults();

 private:
  std::filesystem::path userDefaultsFile() const;

  // What the platform sees: forwards to the store of the moment, so reopening needs no new scope.
  class Forwarder final : public platform::UserDefaults {
   public:
    explicit Forwarder(ScopedAppHome& owner) : owner_(owner) {}
    std::optional<nlohmann::json> value(std::string_view key) const override;
    void setValue(std::string_view key, const nlohmann::json& value) override;
    void removeObject(std::string_view key) override;

   private:
    ScopedAppHome& owner_;
  };

  TempHome home_;
  mutable std::shared_mutex mutex_;
  std::unique_ptr<platform::SqliteUserDefaults> store_;
  Forwarder forwarder_{*this};
  platform::Platform::ScopedOverride scope_;
};

}  // namespace vexora::test
