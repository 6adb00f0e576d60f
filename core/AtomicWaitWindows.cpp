#include <windows.h>

#include "core/AtomicWait.h"

namespace nuvek::detail {

void waitOnAddress(const volatile void* address, const void* seen, std::size_t size) noexcept {
    // Returns when woken, or spuriously: the caller looks at the word again.
    WaitOnAddress(const_cast<volatile void*>(address), const_cast<void*>(seen), size, INFINITE);
}

void wakeAllOnAddress(const volatile void* address) noexcept {
    WakeByAddressAll(const_cast<void*>(address));
}

void wakeOneOnAddress(const volatile void* address) noexcept {
    WakeByAddressSingle(const_cast<void*>(address));
}

}  // namespace nuvek::detail
