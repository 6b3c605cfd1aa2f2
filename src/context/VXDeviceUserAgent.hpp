#pragma once

namespace vexora {

// Captures the user-agent text of the platform's web view and stores it under "vxUserAgent".
class VXDeviceUserAgent {
 public:
  // Returns at once; the capture runs later on the main queue and stores the text, or "" when the
  // web view gives none.
  static void vxGetDeviceUserAgent();
};

}  // namespace vexora
