#pragma once

// Peak resident memory of this process above a baseline, as /proc shows it: start() hands freed heap back
// to the system, resets the high-water mark to the current size and takes that size as the baseline;
// aboveBaselineKiB() is the high-water mark since then, less the baseline.

#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <string>

namespace BenchSupport {

class PeakMemory {
public:
    void start() {
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5"; // resets the high-water mark to the current size
        baseline = statusKiB("VmRSS:");
    }
    long aboveBaselineKiB() const { return statusKiB("VmHWM:") - baseline; }

private:
    static long statusKiB(const char* field) {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind(field, 0) == 0) {
                return std::strtol(line.c_str() + std::char_traits<char>::length(field), nullptr, 10);
            }
        }
        return -1;
    }

    long baseline = 0;
};

} // namespace BenchSupport
