// Point reads: "read".
#include "agent/agent.h"

void Agent::handle_read(Request& request) { request.error("Invalid Operation", "This operation is not supported"); }
