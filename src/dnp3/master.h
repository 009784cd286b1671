#pragma once
// One outstation's DNP3 link, master stack, scans and point tables.
class Master {};
