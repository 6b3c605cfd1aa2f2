#pragma once
#include <string>

namespace vexora::collector {

// Why a request is refused: the HTTP status and a short reason for the JSON answer.
struct CollectorError {
  int status = 400;
  std::string reason;
};

}  // namespace vexora::collector
