// How long the hashes and the Authentihash of one large file take, each
// once, on the file mapped as the viewer maps it: for scripts/bench-hashes.sh,
// which times sha256sum on the same file beside it. With a WHAT (sha256,
// authentihash, checksum, checksum-slices), that one alone, its seconds
// the only output, for the script's interleaved rounds.
//   korvane_hash_speed FILE [WHAT]

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>

#include "model/hashes/checksum.h"
#include "model/hashes/digest.h"
#include "model/hashes/file_hashes.h"
#include "model/image.h"
#include "model/signature/authentihash.h"
#include "model/signature/signature.h"

using namespace korvane;
using namespace korvane::model;

namespace {

// The one measure asked for, or all of them.
const char* only = nullptr;

void Time(const char* what, const char* key, const std::function<void()>& work) {
    if (only && std::strcmp(only, key) != 0) return;
    const auto start = std::chrono::steady_clock::now();
    work();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (only) std::printf("%.6f\n", s);
    else std::printf("%-44s %8.3f s\n", what, s);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s FILE [WHAT]\n", argv[0]);
        return 2;
    }
    if (argc == 3) only = argv[2];
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= 0) return 1;
    const auto size = static_cast<std::size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return 1;
    const ByteView bytes(static_cast<const std::uint8_t*>(map), size);
    const Image image(bytes);
    if (!image.valid()) return 1;
    Time("SHA-256 alone (one core)", "sha256", [&] {
        (void)hashes::DigestBytes(hashes::Algorithm::Sha256, {bytes.data(), size});
    });
    Time("MD5 alone (one core)", "md5", [&] {
        (void)hashes::DigestBytes(hashes::Algorithm::Md5, {bytes.data(), size});
    });
    Time("MD5 + SHA-1 + SHA-256, file/sections/overlay", "hashes", [&] { (void)hashes::DecodeHashes(image); });
    hashes::Limits oneThread;
    oneThread.parallelFrom = UINT64_MAX;
    Time("the same on one thread", "hashes-one-thread", [&] { (void)hashes::DecodeHashes(image, oneThread); });
    // As the Signature & Hashes page computes them: 1 MiB steps on the calling thread.
    Time("the same in 1 MiB steps (the page's slices)", "hashes-slices", [&] {
        hashes::HashScan scan(image);
        while (!scan.step(std::uint64_t{1} << 20)) {
        }
        (void)scan.result();
    });
    Time("checksum", "checksum", [&] { (void)hashes::DecodeChecksum(image); });
    Time("checksum in 1 MiB steps (the page's slices)", "checksum-slices", [&] {
        hashes::ChecksumScan scan(image);
        while (!scan.step(std::uint64_t{1} << 20)) {
        }
        (void)scan.result();
    });
    Time("Authentihash SHA-256", "authentihash", [&] {
        const EVP_MD* md[] = {hashes::DigestOf(hashes::Algorithm::Sha256)};
        (void)signature::ComputeAuthentihashes(image, signature::PlanAuthentihash(image, std::nullopt), md);
    });
    Time("signature (decode and verify)", "signature", [&] { (void)signature::DecodeSignature(image); });
    ::munmap(map, size);
    return 0;
}
