#pragma once
// One outstation's DNP3 link, master stack, scans and point tables. (Not "dnp3/master.h": that name
// would shadow the stack's public header of the same path.)
class Master {};
