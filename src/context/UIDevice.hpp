#pragma once
#include <string>
#include <string_view>

#include "platform/Uname.hpp"

namespace vexora {

// What the library knows of the hardware model. The two identifiers are read differently on
// purpose: the model name keeps every non-zero byte of the machine field, the density lookup
// trims control characters from its ends.
class UIDevice {
 public:
  // Marketing name of the model (or the raw identifier when unknown); computed once per process
  // at the first read, safe under concurrent first reads.
  static const std::string& vx_modelName();
  // Identifier for the density table: the simulated model when one is named, else the machine
  // field; computed once per process at the first read.
  static const std::string& modelIdentifier();

  // The computations behind the two constants, reading the platform anew on every call.
  static std::string computeModelName();
  static std::string computeModelIdentifier();

  // The machine field with every zero byte dropped, other bytes kept as the characters of the
  // same code.
  static std::string nameOfMachineField(const platform::Uname::Field& field);
  // The machine field as ASCII with control characters stripped from both ends; "" when a byte
  // is not ASCII.
  static std::string identifierOfMachineField(const platform::Uname::Field& field);
  // The model name of an identifier; a simulator's machine name gives "Simulator " and the name
  // of the simulated model.
  static std::string mapToDevice(std::string_view identifier);
};

}  // namespace vexora
