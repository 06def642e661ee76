#pragma once
// Room for trivially copyable items that grows by doubling without copying
// what it holds once it is large: past a megabyte it lives in a mapping of
// its own, which mremap lengthens by moving page tables, not bytes. A
// million import names grown by doubling into fresh memory were copied (and
// their copies' pages faulted in) once more than they were written. The
// mapping asks for huge pages, so it is faulted in a few times, not thousands.

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/memory.h"

namespace korvane::imports {

template <typename T>
class GrowingRoom {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    // Lengthens a mapping, moving it where it must (mremap); a test may
    // refuse instead, as the system may.
    static inline void* (*lengthen)(void* p, std::size_t bytes, std::size_t more) =
        [](void* p, std::size_t bytes, std::size_t more) { return ::mremap(p, bytes, more, MREMAP_MAYMOVE); };

    GrowingRoom() = default;
    GrowingRoom(const GrowingRoom&) = delete;
    GrowingRoom& operator=(const GrowingRoom&) = delete;
    GrowingRoom(GrowingRoom&& other) noexcept { swap(other); }
    GrowingRoom& operator=(GrowingRoom&& other) noexcept {
        GrowingRoom gone(std::move(other));
        swap(gone);
        return *this;
    }
    ~GrowingRoom() { release(); }
    void swap(GrowingRoom& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(mapped_, other.mapped_);
    }

    T* data() const { return data_; }
    T* begin() const { return data_; }
    T* end() const { return data_ + size_; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    // Keeps the room.
    void clear() { size_ = 0; }
    void push_back(const T& item) {
        if (size_ == capacity_) grow(size_ + 1);
        data_[size_++] = item;
    }
    // `n` more items, not filled: the caller writes them.
    T* extend(std::size_t n) {
        if (capacity_ - size_ < n) grow(size_ + n);
        T* at = data_ + size_;
        size_ += n;
        return at;
    }

private:
    static constexpr std::size_t kMappedBytes = std::size_t{1} << 20;

    // Room for at least `wanted` items, what is held kept; the rest is not filled.
    void grow(std::size_t wanted) {
        const std::size_t used = size_;
        if (wanted > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        const std::size_t capacity = std::max({capacity_ * 2, wanted, std::size_t{64}});
        const std::size_t bytes = capacity * sizeof(T);
        if (bytes < kMappedBytes) {
            T* data = static_cast<T*>(std::malloc(bytes));
            if (!data) throw std::bad_alloc();
            if (used) std::memcpy(data, data_, used * sizeof(T));
            std::free(data_);
            data_ = data;
            capacity_ = capacity;
            return;
        }
        if (mapped_) {
            void* p = lengthen(data_, capacity_ * sizeof(T), bytes);
            // Where the system will not move it (a tool that tracks the
            // mappings may not), it is copied into a new one as below.
            if (p != MAP_FAILED) {
                data_ = static_cast<T*>(p);
                capacity_ = capacity;
                platform::PreferHugePages(data_, bytes);
                return;
            }
        }
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        platform::PreferHugePages(p, bytes);
        if (used) std::memcpy(p, data_, used * sizeof(T));
        release();
        data_ = static_cast<T*>(p);
        size_ = used;
        capacity_ = capacity;
        mapped_ = true;
    }

    void release() {
        if (mapped_) ::munmap(data_, capacity_ * sizeof(T));
        else std::free(data_);
        data_ = nullptr;
        size_ = 0;
        capacity_ = 0;
        mapped_ = false;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool mapped_ = false;
};

}  // namespace korvane::imports
