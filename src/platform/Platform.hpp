#pragma once
// The process-wide set of platform services. Each accessor gives the test override when one is
// installed, else the Linux default, a function-local singleton that is never destroyed.

namespace vexora::platform {

class Clock;
class RunLoop;
class DispatchQueue;
class UserDefaults;
class Bundle;
class FileManager;
class Device;
class Console;
class Screen;
class Uname;
class Environment;
class Telephony;
class AdvertisingIdentifierManager;
class WebViewFactory;
class LocationManagerFactory;
class SystemLog;
class HttpClient;
class Reachability;
class Cryptography;

// Services a test replaces; null means "the one in force before this override".
struct Overrides {
  Clock* clock = nullptr;
  RunLoop* runLoop = nullptr;  // stands for both RunLoop::current() and RunLoop::main()
  DispatchQueue* mainQueue = nullptr;
  DispatchQueue* globalQueue = nullptr;
  UserDefaults* userDefaults = nullptr;
  Bundle* bundle = nullptr;
  FileManager* fileManager = nullptr;
  Device* device = nullptr;
  Console* console = nullptr;
  Screen* screen = nullptr;
  Uname* uname = nullptr;
  Environment* environment = nullptr;
  Telephony* telephony = nullptr;
  AdvertisingIdentifierManager* advertising = nullptr;
  WebViewFactory* webView = nullptr;
  LocationManagerFactory* location = nullptr;
  SystemLog* systemLog = nullptr;
  HttpClient* httpClient = nullptr;
  Reachability* reachability = nullptr;
  Cryptography* cryptography = nullptr;
};

class Platform {
 public:
  // Every accessor is thread-safe. Each is defined beside its Linux default
  // (src/platform/linux/Linux<Service>.cpp), so a service is linked only where it is used.
  static Clock& clock();
  static DispatchQueue& mainQueue();
  static DispatchQueue& globalQueue();
  static UserDefaults& userDefaults();
  static Bundle& bundle();
  static FileManager& fileManager();
  static Device& device();
  static Console& console();
  static Screen& screen();
  static Uname& uname();
  static Environment& environment();
  static Telephony& telephony();
  static AdvertisingIdentifierManager& advertising();
  static WebViewFactory& webView();
  static LocationManagerFactory& location();
  static SystemLog& systemLog();
  static HttpClient& httpClient();
  static Reachability& reachability();
  static Cryptography& cryptography();

  // The installed overrides merged over every earlier one, or null when none is installed.
  static const Overrides* overrides();

  // Installs services for the lifetime of the scope and restores the previous set after it.
  // Install before starting work that reads the services; scopes nest and must end in reverse
  // order.
  class ScopedOverride {
   public:
    explicit ScopedOverride(const Overrides& services);
    ~ScopedOverride();
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;

   private:
    const Overrides* previous_;
    Overrides* merged_;
  };
};

// Picks the override of one service or its default.
template <typename T>
T& pick(T* Overrides::*member, T& (*fallback)()) {
  if (const Overrides* o = Platform::overrides()) {
    if (T* t = o->*member) return *t;
  }
  return fallback();
}

}  // namespace vexora::platform
