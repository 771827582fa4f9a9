#pragma once
// The module's own web page and its JSON twin, made from one snapshot of the module.

#include "sim/httprequest.h"
#include "sim/modulecore.h"

#include <string>

namespace tarnex::sim {

// GET /: address, hardware address, inputs (each with a button that toggles it), outputs, alarm text.
std::string renderStatePage(const ModuleSnapshot& state);
// GET /state.json: {"ip","mask","gateway","mac","inputs","outputs","alarm","pendingIp"}; inputs and
// outputs as strings of '0'/'1', point 1 first, 1 = Open, as on the command line.
std::string renderStateJson(const ModuleSnapshot& state);

// Everything the web server serves: GET or HEAD of / and /state.json, POST /toggle (input=1..12)
// and POST /inputs (inputs=twelve 0/1), each with its form fields in the body or the query. Another
// method on one of these paths is 405 with Allow, any other path 404, a bad field 400; a change
// is answered with 303 to /.
HttpResponse serveWebPage(ModuleCore& core, const HttpRequest& request);

} // namespace tarnex::sim
