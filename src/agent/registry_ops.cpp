// Outstation registry operations: "add", "delete", "scan", "status".
#include "agent/agent.h"

namespace {
void unsupported(Request& request) { request.error("Invalid Operation", "This operation is not supported"); }
}  // namespace

void Agent::handle_add(Request& request) { unsupported(request); }
void Agent::handle_delete(Request& request) { unsupported(request); }
void Agent::handle_scan(Request& request) { unsupported(request); }
void Agent::handle_status(Request& request) { unsupported(request); }
