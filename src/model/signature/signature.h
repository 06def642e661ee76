#pragma once
// The Authenticode signature of an image: the certificate table (data
// directory 4, whose address is a file offset, not an RVA), each
// WIN_CERTIFICATE in it, and for each PKCS#7 SignedData the digest it signs
// (the Authentihash in SpcIndirectDataContent) beside the one computed from
// the file, whether the signer's signature over it holds, the certificates
// the file carries, the signing time and the signatures nested in it.
// Every structure is decoded by libcrypto; the bytes it is handed lie
// wholly in the file.
//
// Whether the chain leads to a trusted root is not judged here: a Linux
// system holds no Windows code-signing roots, so the trust line says "not
// checked" rather than "untrusted".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/hashes/digest.h"

namespace korvane::model {
class Image;
}

namespace korvane::model::signature {

// Bounds that no genuine image comes near; what lies beyond one is left
// out, and the record says so.
struct Limits {
    // WIN_CERTIFICATE entries walked: a signed file holds one, rarely two.
    std::size_t entries = 256;
    // Signatures in all, nested ones included (a dual-signed file has two).
    std::size_t signatures = 64;
    // How deep nested signatures are followed: real files nest one level.
    std::size_t nesting = 8;
    // Certificates described per signature: a chain is a handful long. The
    // signer's is always among them, wherever it lies in the set.
    std::size_t certificates = 64;
};
inline constexpr Limits kDefaultLimits{};

// Where the certificate table lies.
enum class TableState : std::uint8_t {
    Absent,         // no image, or directory 4 is zero: not signed
    Whole,          // wholly in the file, after the headers
    Cut,            // it runs past the end of the file: the entries that lie in it are read
    PastEnd,        // it starts at or past the end of the file: nothing read
    InsideHeaders,  // it starts inside the headers, where no loader takes it: nothing read
};

// WIN_CERTIFICATE's wCertificateType values.
inline constexpr std::uint16_t kCertTypeX509 = 0x0001;
inline constexpr std::uint16_t kCertTypePkcsSignedData = 0x0002;
inline constexpr std::uint16_t kCertTypeReserved1 = 0x0003;
inline constexpr std::uint16_t kCertTypeTsStackSigned = 0x0004;

enum class EntryState : std::uint8_t {
    Read,       // dwLength fits the table
    TooShort,   // dwLength below the 8 bytes of its own header: the walk ends here
    PastTable,  // dwLength runs past the table (or the file): the walk ends here
    HeaderCut,  // not even its 8-byte header lies in the table: the walk ends here
};

struct Entry {
    std::uint64_t offset = 0;  // in the file
    std::uint32_t length = 0;  // dwLength
    std::uint16_t revision = 0;
    std::uint16_t type = 0;
    std::uint32_t padding = 0;  // bytes after it up to the next 8-byte boundary
    EntryState state = EntryState::Read;
    // The signature decoded from it (an index into Signature::signatures), for
    // a PKCS#7 entry that was read.
    std::optional<std::size_t> signature;
};

struct Certificate {
    std::string subject, issuer;      // "CN=..., O=..." in the certificate's order, UTF-8
    std::string commonName;           // the subject's CN, empty without one
    std::string serial;               // hex, as the certificate holds it
    std::string notBefore, notAfter;  // "YYYY-MM-DD HH:MM:SS UTC"
    std::string keyAlgorithm;         // "RSA 2048 bits", "EC 256 bits (prime256v1)"
    std::string signatureAlgorithm;   // "sha256WithRSAEncryption"
    hashes::Digest sha1, sha256;      // thumbprints of its DER
    bool selfIssued = false;          // subject and issuer are the same name
};

enum class TimestampKind : std::uint8_t {
    None,
    Countersignature,  // PKCS #9 countersignature (1.2.840.113549.1.9.6)
    Rfc3161,           // RFC 3161 time-stamp token (1.3.6.1.4.1.311.3.3.1)
};

struct Timestamp {
    TimestampKind kind = TimestampKind::None;
    std::string time;    // "YYYY-MM-DD HH:MM:SS UTC", empty when it holds none
    std::string signer;  // the time-stamping signer's subject, where its certificate is in the file
    std::string digestAlgorithm;
    // Whether the digest it stamps is that of the signature it belongs to.
    bool digestMatches = false;
};

enum class SignatureState : std::uint8_t {
    Decoded,          // a SignedData of SpcIndirectDataContent
    NotDer,           // the bytes are not a PKCS#7 ContentInfo
    NotSignedData,    // a ContentInfo of another type
    NotAuthenticode,  // SignedData whose content is not SpcIndirectDataContent, or it does not decode
};

enum class TrustState : std::uint8_t {
    NotChecked,  // no code-signing roots to check against
};

struct Signature {
    SignatureState state = SignatureState::NotDer;
    std::size_t depth = 0;                       // 0 for one in the table, 1 for one nested in it...
    std::optional<std::size_t> parent;           // the signature it is nested in
    std::string contentType;                     // the SpcIndirectDataContent's data type OID (SPC_PE_IMAGE_DATA)
    std::string digestAlgorithm;                 // "SHA256"; the Authentihash's algorithm
    hashes::Digest signedHash;                   // as the signature states it
    hashes::Digest computedHash;                 // from the file; empty for an algorithm libcrypto lacks
    const EVP_MD* authentihashDigest = nullptr;  // libcrypto's digest of that algorithm, where it has one
    bool digestMatches = false;                  // both present and equal
    // The signer's signature over SpcIndirectDataContent (its messageDigest
    // attribute and the signature over its attributes) holds.
    bool signatureVerifies = false;
    std::string verifyError;                // libcrypto's reason where it does not
    std::vector<Certificate> certificates;  // those the SignedData carries, up to the limit
    bool certificatesLeftOut = false;
    std::optional<std::size_t> signer;  // its certificate among `certificates`
    std::string signingTime;            // the signingTime attribute, where one is signed
    std::optional<Timestamp> timestamp;
    TrustState trust = TrustState::NotChecked;
};

struct SignatureRecord {
    TableState table = TableState::Absent;
    std::uint64_t offset = 0;  // directory 4 as it states the table
    std::uint32_t size = 0;
    bool aligned = true;  // the table starts on an 8-byte boundary
    std::vector<Entry> entries;
    bool entriesLeftOut = false;
    // Table signatures first, in entry order, each followed by those nested in it.
    std::vector<Signature> signatures;
    bool signaturesLeftOut = false;  // more signatures, or deeper ones, than the limits allow
    // Bytes after the table: no signature covers them.
    std::uint64_t trailingBytes = 0;

    const Signature* primary() const { return !signatures.empty() ? &signatures.front() : nullptr; }
};

// Whether DecodeSignature computes the Authentihashes, or leaves them to a
// caller that computes them a slice at a time (AuthentihashScan) and hands
// them to SetAuthentihashes.
enum class Authentihashes : std::uint8_t { Compute, Later };

SignatureRecord DecodeSignature(const model::Image& image, const Limits& limits = kDefaultLimits,
                                Authentihashes authentihashes = Authentihashes::Compute);

// The digests the record's signatures need computed, each once, in the order met.
std::vector<const EVP_MD*> AuthentihashAlgorithms(const SignatureRecord& r);
// Each signature's computed Authentihash, and whether it matches, from one
// digest per algorithm (AuthentihashAlgorithms' order).
void SetAuthentihashes(SignatureRecord& r, std::span<const EVP_MD* const> algorithms,
                       std::span<const hashes::Digest> digests);

}  // namespace korvane::model::signature
