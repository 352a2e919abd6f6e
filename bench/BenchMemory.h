#pragma once

#include <cstring>
#include <fstream>
#include <string>

namespace quillo::bench {

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:"); 0 where the system does not say.
inline long long statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::strlen(field)));
    return 0;
}

// Peak resident memory above the resident memory at the start of `step`, in MB.
template <typename Step>
double peakGrowthMb(Step step) {
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current size
    const long long before = statusKb("VmRSS:");
    step();
    return static_cast<double>(statusKb("VmHWM:") - before) / 1024;
}

}  // namespace quillo::bench
