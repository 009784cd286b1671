// Point writes: "write".
#include "agent/agent.h"

void Agent::handle_write(Request& request) { request.error("Invalid Operation", "This operation is not supported"); }
