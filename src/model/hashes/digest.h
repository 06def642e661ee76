#pragma once
// Message digests from OpenSSL's libcrypto, as plain values: the hashes of
// a file, its sections and its imports, the Authentihash and the
// thumbprints of certificates all come through here.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

typedef struct evp_md_st EVP_MD;
typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace korvane::model::hashes {

// The three digests a file is looked up by.
enum class Algorithm : std::uint8_t { Md5, Sha1, Sha256 };
inline constexpr std::size_t kAlgorithms = 3;
const EVP_MD* DigestOf(Algorithm algorithm);

// A finished digest: up to 64 bytes (SHA-512), none when size is 0.
struct Digest {
    std::array<std::uint8_t, 64> bytes{};
    std::uint8_t size = 0;
    std::span<const std::uint8_t> view() const { return {bytes.data(), size}; }
    bool empty() const { return size == 0; }
    friend bool operator==(const Digest& a, const Digest& b) {
        return a.view().size() == b.view().size() && std::equal(a.view().begin(), a.view().end(), b.view().begin());
    }
};

// One digest being computed. A digest the library refuses (none known for
// an algorithm, say) finishes empty.
class Hasher {
public:
    explicit Hasher(const EVP_MD* md);
    ~Hasher();
    Hasher(Hasher&&) noexcept;
    Hasher& operator=(Hasher&&) noexcept;
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    void update(const std::uint8_t* data, std::size_t size);
    void update(std::span<const std::uint8_t> bytes) { update(bytes.data(), bytes.size()); }
    Digest finish();

private:
    EVP_MD_CTX* ctx_ = nullptr;
    bool ok_ = false;
};

Digest DigestBytes(const EVP_MD* md, std::span<const std::uint8_t> bytes);
inline Digest DigestBytes(Algorithm algorithm, std::span<const std::uint8_t> bytes) {
    return DigestBytes(DigestOf(algorithm), bytes);
}
inline Digest DigestText(Algorithm algorithm, std::string_view text) {
    return DigestBytes(algorithm, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Lower-case hex, two digits a byte, as digests are written to be looked up.
std::string DigestText(const Digest& digest);
std::string HexBytes(std::span<const std::uint8_t> bytes);

}  // namespace korvane::model::hashes
