#pragma once
// The module's own web page and its JSON twin, made from one snapshot of the module.

#include "modulecore.h"

#include <string>

namespace tarnex::sim {

// GET /: address, hardware address, inputs (each with a button that toggles it), outputs, alarm text.
std::string renderStatePage(const ModuleSnapshot& state);
// GET /state.json: {"ip","mask","gateway","mac","inputs","outputs","alarm","pendingIp"}; inputs and
// outputs as strings of '0'/'1', point 1 first, 1 = Open, as on the command line.
std::string renderStateJson(const ModuleSnapshot& state);

} // namespace tarnex::sim
