/*
 * Copies a string out of the view without reading past its end, whether or not a zero byte closes
 * it.
 */
#include "pe/byte_view.h"

#include <cstring>

namespace korvane {

std::optional<std::string> ByteView::cstring(std::uint64_t offset, std::size_t maxLength) const {
    if (offset >= size_) return std::nullopt;
    const std::uint64_t avail = size_ - offset;
    // The smaller value is picked before narrowing, so the cast loses nothing: it never exceeds
    // maxLength.
    const std::size_t limit = static_cast<std::size_t>(avail < maxLength ? avail : maxLength);
    const auto* start = data_ + offset;
    const void* zero = std::memchr(start, 0, limit);
    const std::size_t len = zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - start) : limit;
    return std::string(reinterpret_cast<const char*>(start), len);
}

}  // namespace korvane
