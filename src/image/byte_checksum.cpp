#include "image/byte_checksum.h"

#include <new>
#include <xxhash.h>

namespace korvane {

std::uint64_t ChecksumOf(const std::uint8_t* data, std::size_t size) { return XXH3_64bits(data, size); }

struct Checksum::State {
    XXH3_state_t* xxh = XXH3_createState();
    ~State() { XXH3_freeState(xxh); }
};

Checksum::Checksum() : state_(std::make_unique<State>()) {
    if (!state_->xxh) throw std::bad_alloc();
    XXH3_64bits_reset(state_->xxh);
}

Checksum::~Checksum() = default;

void Checksum::add(const std::uint8_t* data, std::size_t size) { XXH3_64bits_update(state_->xxh, data, size); }

std::uint64_t Checksum::value() const { return XXH3_64bits_digest(state_->xxh); }

}  // namespace korvane
