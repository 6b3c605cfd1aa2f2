#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace vexora {

// The device record sent with every configuration request and batch.
class VXDeviceModel {
 public:
  // Sixteen members read afresh (model name and density are fixed per process): texts, except
  // "screenWidth", "screenHeight" and "devDensity", which are numbers. Never fails.
  static nlohmann::json vx_GetDeviceParameters();

 private:
  // The current locale's country code, "" when it names none. Not sent.
  static std::string getCountryCode();
};

}  // namespace vexora
