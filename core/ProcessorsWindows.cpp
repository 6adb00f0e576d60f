#include <windows.h>

#include <bit>

#include "core/ProcessorCount.h"

namespace nuvek::detail {

unsigned processorsInAffinityMask() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0) {
        // A process spread over several processor groups reports the mask of
        // one group only, and the mask is then all the processors of the system.
        if (GetActiveProcessorGroupCount() > 1) {
            return static_cast<unsigned>(GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
        }
        return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
    }
    return static_cast<unsigned>(GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
}

}  // namespace nuvek::detail
