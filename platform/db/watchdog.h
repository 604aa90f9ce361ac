#pragma once
// Noticing a database that no longer answers. When processes share a file
// through the embedded engine, one of them ending abruptly can leave every
// other stuck inside the engine for good: requests hang, nothing fails,
// nothing is logged. A thread of the process makes a small round trip to
// the database every few seconds; when one has not come back within the
// limit, the process says so on stderr and exits with code 1, so that the
// supervisor restarts it (and, with it, frees the file). Under systemd each
// completed round trip also feeds the unit's watchdog (WatchdogSec=).
#include <chrono>
#include <string>

namespace db {

// Starts the watch over the process-wide pool, once per process (later calls
// do nothing). `who` starts the log line.
void startWatchdog(std::chrono::seconds limit, std::string who);

}  // namespace db
