#pragma once
// The library's facade Vexora and the enumeration vx_GenderType; VexoraMainLoop.hpp beside it
// is how the host drives the main loop, on which uploads happen.
// No call throws or calls the host back, and only sharedInstance() and allowLocationUpdate()
// return anything: failures stay inside the library.
// Threads: any call may be made on any thread, except config() and update(), whose timers belong
// to the run loop of the calling thread (see each). No call waits for the network; some wait for
// the local store on the calling thread, as said below.
// Before config(): every call works. Events, sessions and screen steps are stored, and go out
// with the first batch of the upload timer that config() starts (or its registration answer).
#include <any>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The gender reported by Vexora::vx_Gender.
enum class vx_GenderType { male, female, others };

class Vexora {
 public:
  // The application object the host passes to the life-cycle and link calls (its own
  // application instance, or null); the library never reads it.
  using Application = void*;
  // Options that came with an opened link, by option key; accepted and not read.
  using OpenURLOptions = std::map<std::string, std::any>;

  // A new instance; instances carry no state, every call below is class-level. Any thread.
  Vexora() = default;
  // A new instance on every call: there is no single shared object. Any thread.
  static Vexora sharedInstance();

  // Whether start-up asks for location permission; true until the host sets it, in every process.
  // Any thread; read by each config(), so set it before config() to keep start-up from asking.
  static bool allowLocationUpdate();
  static void setAllowLocationUpdate(bool allow);

  // Start-up with the application key the collector issued; call once at every launch.
  // Thread: the process's initial thread, or the main loop's own (from work that runs inside
  // VexoraMainLoop::run() or dispatch()): the upload timer it starts belongs to the calling
  // thread's loop, and on any other thread it never fires (a console line says so).
  // Returns at once: it reads the settings on the calling thread and hands the registration
  // request to a background queue; its answer is handled on the main loop. Each call starts one
  // more upload timer, or sends one more registration request while unregistered.
  static void config(const std::string& appKey);
  // Hands over the push-notification token; an unchanged token does nothing.
  // Thread: as config(); the one-shot push-token timer that sends it 5 s later belongs to the
  // calling thread's loop (a console line says when that loop is not driven).
  // Stores the token on the calling thread, waiting for the settings store; never waits for the
  // network. May come before config().
  static void update(const std::string& firebaseToken);

  // Events. Any thread. A uniqueness rule (daily, permanent, custom) is decided on the calling
  // thread from the settings; the count and the record are stored on a background queue, so the
  // call does not wait for the store. Before config() they are stored all the same.
  static void vx_SimpleEvent(const std::string& name);
  static void vx_CountingEvent(const std::string& name,
                               const std::vector<std::map<std::string, std::string>>& parameters);
  static void vx_ComputingEvent(const std::string& name, const std::string& paramName,
                                const std::string& paramValue, const std::string& paramWeightage);
  static void vx_DailyUniqueEvent(const std::string& name, const std::string& paramName,
                                  const std::string& paramValue);
  static void vx_PermanentUniqueEvent(const std::string& name, const std::string& paramName,
                                      const std::string& paramValue);
  // `interval` in seconds.
  static void vx_CustomUniqueEvent(const std::string& name, const std::string& paramName,
                                   const std::string& paramValue, std::int64_t interval);
  static void vx_RevenueEvent(std::int64_t amount);
  static void vx_Age(std::int64_t age);
  // A birth date "dd/MM/yyyy" (calendar year), in the device's locale, calendar and time zone.
  static void vx_Age(const std::string& birthDate);
  static void vx_Gender(vx_GenderType gender);

  // Links: accepted, nothing is done with them. Any thread.
  static void vx_Open(const std::string& url);
  static void vx_Appdelegate(Application application, const std::string& url,
                             const OpenURLOptions& options);

  // Foreground sessions: call when the application becomes active and when it enters the
  // background; each active period ended by a background call is stored as one session.
  // Any thread. The background call stores the session on the calling thread, waiting for the
  // store; the active call only notes the time.
  static void vx_ApplicationDidEnterBackground(Application application);
  static void vx_ApplicationDidBecomeActive(Application application);

  // Screen flow: the screen now shown, and the return from the last one shown (the name passed
  // to deleteScreen is not used).
  // Any thread; calls are taken one at a time, and each stores its step on the calling thread,
  // waiting for the store, so steps are stored in the order of the calls.
  static void addScreen(const std::string& screenName);
  static void deleteScreen(const std::string& screenName);

 private:
  static void vx_saveUserFlow(const std::string& screenName);
  static void vx_DeleteUserFlow(const std::string& screenName);
  static std::string genderType(vx_GenderType gender);
  // A JSON value as the library holds it, defined inside the library: hosts need no JSON headers.
  struct JsonValue;
  // The configuration answer (null when there was none) and the request body that was sent.
  static void handleConfigResponse(const JsonValue* response, const JsonValue& param);
};
