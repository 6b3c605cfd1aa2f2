#pragma once
#include "support/ScriptedHttpsServer.hpp"

namespace vexora::test {

// The scripted collector of this test program, started before the first test: the collector host
// is read once per process, so every address the library builds reaches this one server.
ScriptedHttpsServer& processCollector();

}  // namespace vexora::test
