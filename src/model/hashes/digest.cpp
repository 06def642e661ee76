#include "model/hashes/digest.h"

#include <openssl/evp.h>

#include <utility>

namespace korvane::model::hashes {

const EVP_MD* DigestOf(Algorithm algorithm) {
    switch (algorithm) {
    case Algorithm::Md5:
        return EVP_md5();
    case Algorithm::Sha1:
        return EVP_sha1();
    case Algorithm::Sha256:
        return EVP_sha256();
    }
    return nullptr;
}

Hasher::Hasher(const EVP_MD* md) : ctx_(EVP_MD_CTX_new()) {
    ok_ = ctx_ && md && EVP_DigestInit_ex(ctx_, md, nullptr) == 1;
}

Hasher::~Hasher() { EVP_MD_CTX_free(ctx_); }

Hasher::Hasher(Hasher&& other) noexcept
    : ctx_(std::exchange(other.ctx_, nullptr)), ok_(std::exchange(other.ok_, false)) {}

Hasher& Hasher::operator=(Hasher&& other) noexcept {
    std::swap(ctx_, other.ctx_);
    std::swap(ok_, other.ok_);
    return *this;
}

void Hasher::update(const std::uint8_t* data, std::size_t size) {
    if (ok_ && size != 0) ok_ = EVP_DigestUpdate(ctx_, data, size) == 1;
}

Digest Hasher::finish() {
    Digest d;
    unsigned int size = 0;
    if (ok_ && EVP_DigestFinal_ex(ctx_, d.bytes.data(), &size) == 1 && size <= d.bytes.size())
        d.size = static_cast<std::uint8_t>(size);
    ok_ = false;
    return d;
}

Digest DigestBytes(const EVP_MD* md, std::span<const std::uint8_t> bytes) {
    Hasher h(md);
    h.update(bytes);
    return h.finish();
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        s.push_back(kDigits[b >> 4]);
        s.push_back(kDigits[b & 0xF]);
    }
    return s;
}

std::string DigestText(const Digest& digest) { return HexBytes(digest.view()); }

}  // namespace korvane::model::hashes
