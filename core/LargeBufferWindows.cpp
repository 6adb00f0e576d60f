#include <windows.h>

#include <new>

#include "core/SystemPages.h"

namespace nuvek::detail {

void* mapSystemPages(std::size_t bytes) {
    // Committed at once but given physical pages only as they are touched,
    // as an anonymous mapping is elsewhere. Large pages need a privilege an
    // ordinary user lacks: not asked for.
    void* pages = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (pages == nullptr) {
        throw std::bad_alloc();
    }
    return pages;
}

void unmapSystemPages(void* pages) noexcept {
    VirtualFree(pages, 0, MEM_RELEASE);
}

}  // namespace nuvek::detail
