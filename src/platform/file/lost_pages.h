#pragma once
// The guard for pages of a read-only mapping that no longer exist: another
// program cut the file short while it was mapped, and a read past the new end
// would raise SIGBUS. A read inside a registered mapping gets zero pages in
// place of the lost ones and completes; the mapping is marked so its owner
// learns the bytes are no longer the file's. Any other SIGBUS (a fault
// elsewhere, or one sent by kill) goes where it would have without the guard.

#include <cstddef>

namespace korvane::platform::lost_pages {

// Guards [base, base + size); returns the slot to ask and to release, or -1
// when every slot is taken (the mapping then works unguarded).
int Register(const void* base, std::size_t size);
// Stops guarding a slot; call it before the range is unmapped.
void Release(int slot);
// True once a page of the slot's range was replaced.
bool Lost(int slot);

}  // namespace korvane::platform::lost_pages
