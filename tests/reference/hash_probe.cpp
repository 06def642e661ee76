// Prints what the model decodes of each file's hashes and signature, one
// JSON object a line, for the reference scripts beside it to hold against
// pefile and osslsigncode. `--time` adds how long the signature took.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "model/hashes/checksum.h"
#include "model/hashes/file_hashes.h"
#include "model/hashes/hashes_texts.h"
#include "model/hashes/imphash.h"
#include "model/hashes/rich_hash.h"
#include "model/image.h"
#include "model/signature/signature.h"
#include "model/signature/signature_texts.h"

using namespace korvane;
using namespace korvane::model;

namespace {

std::string Json(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string Field(std::string_view key, const std::string& json, bool last = false) {
    return Json(key) + ":" + json + (last ? "" : ",");
}

void Probe(const char* path, bool parts, bool time) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= 0) {
        if (fd >= 0) ::close(fd);
        std::printf("{%s}\n", Field("path", Json(path), true).c_str());
        return;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return;
    {
        const Image image(ByteView(static_cast<const std::uint8_t*>(map), size));
        std::string line = "{" + Field("path", Json(path)) + Field("valid", image.valid() ? "true" : "false");
        if (image.valid() && parts) {
            const hashes::Imphash imp = hashes::DecodeImphash(image);
            line += Field("imphash", Json(imp.state == hashes::ImphashState::Computed ? DigestText(imp.md5) : ""));
            const hashes::Checksum sum = hashes::DecodeChecksum(image);
            line += Field("checksumStored", std::to_string(sum.stored)) +
                    Field("checksumComputed", std::to_string(sum.computed)) +
                    Field("checksumState", Json(hashes::ChecksumStateText(sum.state)));
            const hashes::RichHash rich = hashes::DecodeRichHash(image);
            line += Field("richHash", Json(rich.state == hashes::RichHashState::Computed ? DigestText(rich.md5) : ""));
            const hashes::FileHashes h = hashes::DecodeHashes(image);
            for (const hashes::Algorithm a :
                 {hashes::Algorithm::Md5, hashes::Algorithm::Sha1, hashes::Algorithm::Sha256})
                line += Field(hashes::AlgorithmKey(a), Json(DigestText(h.file.digest(a))));
        }
        if (image.valid()) {
            const auto start = std::chrono::steady_clock::now();
            const signature::SignatureRecord r = signature::DecodeSignature(image);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            line += Field("verdict", Json(signature::VerdictText(r)));
            if (time) line += Field("signatureSeconds", std::to_string(seconds));
            std::string sigs = "[";
            for (const signature::Signature& s : r.signatures) {
                if (sigs.size() > 1) sigs += ",";
                sigs += "{" + Field("depth", std::to_string(s.depth)) +
                        Field("digestAlgorithm", Json(s.digestAlgorithm)) +
                        Field("signed", Json(DigestText(s.signedHash))) +
                        Field("computed", Json(DigestText(s.computedHash))) +
                        Field("matches", s.digestMatches ? "true" : "false") +
                        Field("verifies", s.signatureVerifies ? "true" : "false");
                if (s.signer) {
                    const signature::Certificate& c = s.certificates[*s.signer];
                    sigs += Field("subject", Json(c.subject)) + Field("issuer", Json(c.issuer)) +
                            Field("serial", Json(c.serial));
                }
                sigs += Field("certificates", std::to_string(s.certificates.size()), true) + "}";
            }
            line += Field("signatures", sigs + "]");
            std::string entries = "[";
            for (const signature::Entry& e : r.entries) {
                if (entries.size() > 1) entries += ",";
                entries += "{" + Field("offset", std::to_string(e.offset)) + Field("length", std::to_string(e.length)) +
                           Field("signature", e.signature ? std::to_string(*e.signature) : "null", true) + "}";
            }
            line += Field("entries", entries + "]");
        }
        line.back() = '}';
        std::printf("%s\n", line.c_str());
    }
    ::munmap(map, size);
}

}  // namespace

int main(int argc, char** argv) {
    bool parts = true, time = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--signature-only") parts = false;
        else if (a == "--time") time = true;
        else Probe(argv[i], parts, time);
    }
    return 0;
}
