#pragma once
// What the kernel tells of a service process the test started: its resident
// memory now and at its peak.
#include <sys/types.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace testsupport {

// A field of /proc/<pid>/status ("VmRSS", "VmHWM"), in KiB.
inline long statusKiB(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    ADD_FAILURE() << field << " not in /proc/" << pid << "/status";
    return 0;
}

// The peak of resident memory (VmHWM) starts again from what is resident now.
inline void resetPeak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

}  // namespace testsupport
