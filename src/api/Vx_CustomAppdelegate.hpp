#pragma once
#include <string>

#include "vexora/Vexora.hpp"

namespace vexora {

// Session bookkeeping behind the facade's life-cycle calls. The start of the current foreground
// session lives for the process only; thread-safe.
class Vx_CustomAppdelegate {
 public:
  Vx_CustomAppdelegate() = default;  // nothing makes one: every operation is class-level

  // Links are accepted and not read.
  static void vx_Open(const std::string& weburl);
  static void vx_Appdelegate(Vexora::Application application, const std::string& url,
                             const Vexora::OpenURLOptions& options = {});
  // Stores the open session (start to now) and closes it; nothing when none is open.
  static void vx_applicationDidEnterBackground(Vexora::Application application);
  // Opens a session now, replacing any open one's start.
  static void vx_applicationDidBecomeActive(Vexora::Application application);
};

}  // namespace vexora
