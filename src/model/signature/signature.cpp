/*
 * Walks the certificate table of a PE image entry by entry, has libcrypto decode the PKCS#7 data
 * in it, and gathers the outcome in one SignatureRecord. DecodeSignature settles where the table
 * lies, then hands PKCS#7 entries to Decoder, which appends a Signature and calls itself for
 * signatures nested in the signer's unsigned attributes. The helpers before it turn libcrypto
 * objects into text and digests, so the record keeps no pointer into a parsed structure.
 * Authentihashes come last, once the signatures have named their algorithms: either here, or later
 * through AuthentihashAlgorithms and then SetAuthentihashes.
 */
#include "model/signature/signature.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <memory>
#include <string_view>

#include "model/image.h"
#include "model/signature/authentihash.h"

namespace korvane::model::signature {

namespace {

constexpr std::uint32_t kCertificateDirectoryIndex = 4;
// Four bytes of length, two of revision and two of type; the length field counts these 8 bytes
// too.
constexpr std::uint32_t kEntryHeaderSize = 8;

constexpr const char* kSpcIndirectData = "1.3.6.1.4.1.311.2.1.4";
constexpr const char* kNestedSignature = "1.3.6.1.4.1.311.2.4.1";
constexpr const char* kRfc3161Timestamp = "1.3.6.1.4.1.311.3.3.1";

// The free function is a template argument, so the unique_ptr stays as small as a bare pointer. It
// must return void, which is why BIO_free_all fits here and BIO_free would not.
template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Pkcs7Ptr = std::unique_ptr<PKCS7, Deleter<PKCS7, PKCS7_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using ObjectPtr = std::unique_ptr<ASN1_OBJECT, Deleter<ASN1_OBJECT, ASN1_OBJECT_free>>;
using SigPtr = std::unique_ptr<X509_SIG, Deleter<X509_SIG, X509_SIG_free>>;
using TstPtr = std::unique_ptr<TS_TST_INFO, Deleter<TS_TST_INFO, TS_TST_INFO_free>>;
using SignerInfoPtr = std::unique_ptr<PKCS7_SIGNER_INFO, Deleter<PKCS7_SIGNER_INFO, PKCS7_SIGNER_INFO_free>>;
struct TypeStackDeleter {
    // Frees the elements along with the stack, since d2i_ASN1_SEQUENCE_ANY hands over both.
    void operator()(STACK_OF(ASN1_TYPE) * s) const { sk_ASN1_TYPE_pop_free(s, ASN1_TYPE_free); }
};
using TypeStackPtr = std::unique_ptr<STACK_OF(ASN1_TYPE), TypeStackDeleter>;
struct CertStackDeleter {
    void operator()(STACK_OF(X509) * s) const { sk_X509_free(s); }
};
using CertStackPtr = std::unique_ptr<STACK_OF(X509), CertStackDeleter>;

// libcrypto's error queue is per thread: what one decode leaves there must
// not show in the next.
struct ClearErrors {
    ~ClearErrors() { ERR_clear_error(); }
};

// The 1 makes libcrypto take dotted numbers only, never a name. The result is null if the text
// does not parse or memory runs out, and IsOid then answers false.
ObjectPtr Oid(const char* text) { return ObjectPtr(OBJ_txt2obj(text, 1)); }
bool IsOid(const ASN1_OBJECT* o, const char* text) {
    const ObjectPtr want = Oid(text);
    return o && want && OBJ_cmp(o, want.get()) == 0;
}
std::string OidText(const ASN1_OBJECT* o) {
    if (!o) return {};
    char buf[128];
    // OBJ_obj2txt returns the length the full text needs, even where the buffer cut it short. An
    // OID of 128 characters or more therefore yields an empty string rather than a truncated,
    // wrong OID.
    const int n = OBJ_obj2txt(buf, sizeof buf, o, 1);
    return n > 0 && static_cast<std::size_t>(n) < sizeof buf ? std::string(buf, static_cast<std::size_t>(n))
                                                             : std::string();
}
// A digest algorithm's short name ("SHA256"), or its OID where libcrypto has no name.
std::string AlgorithmName(const ASN1_OBJECT* o) {
    // A null object maps to NID_undef and then to OidText's empty string, so callers may pass one.
    const int nid = OBJ_obj2nid(o);
    if (nid != NID_undef) return OBJ_nid2sn(nid);
    return OidText(o);
}

std::string LastError() {
    // Peeks at the newest error and leaves the queue as it is; the caller must have cleared the
    // queue before the call whose failure it wants named.
    const unsigned long e = ERR_peek_last_error();
    if (e == 0) return "unknown error";
    const char* reason = ERR_reason_error_string(e);
    return reason ? reason : "error " + std::to_string(ERR_GET_REASON(e));
}

// "CN=..., O=..." in the certificate's order, UTF-8 as it is.
constexpr unsigned long kNameFlags = (ASN1_STRFLGS_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) | XN_FLAG_SEP_CPLUS_SPC |
                                     XN_FLAG_FN_SN | XN_FLAG_DUMP_UNKNOWN_FIELDS;

std::string NameText(const X509_NAME* name) {
    if (!name) return {};
    const BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || X509_NAME_print_ex(bio.get(), name, 0, kNameFlags) < 0) return {};
    char* data = nullptr;
    // The memory belongs to the BIO and has no terminating zero, so it is copied by length before
    // the BIO goes out of scope.
    const long n = BIO_get_mem_data(bio.get(), &data);
    return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : std::string();
}

std::string CommonName(const X509_NAME* name) {
    // Searching from -1 starts before the first entry, so a name with several CNs yields the first
    // one.
    const int i = name ? X509_NAME_get_index_by_NID(name, NID_commonName, -1) : -1;
    if (i < 0) return {};
    const ASN1_STRING* s = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i));
    unsigned char* utf8 = nullptr;
    // Converts whatever string type the certificate used into a fresh UTF-8 buffer, which has to
    // be freed here. On a negative result no buffer was handed over, so the early return leaks
    // nothing.
    const int n = s ? ASN1_STRING_to_UTF8(&utf8, s) : -1;
    if (n < 0) return {};
    std::string out(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(n));
    OPENSSL_free(utf8);
    return out;
}

std::string TimeText(const ASN1_TIME* t) {
    std::tm tm{};
    // The null check matters: given a null time, ASN1_TIME_to_tm fills in the current time, which
    // would then show as if the file stated it.
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return {};
    char buf[40];
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return std::string(buf, n);
}

std::string SerialText(const ASN1_INTEGER* serial) {
    BIGNUM* bn = serial ? ASN1_INTEGER_to_BN(serial, nullptr) : nullptr;
    if (!bn) return {};
    // BN_bn2hex writes uppercase digits in whole bytes, so a serial of 0x0A1F comes out as "0A1F"
    // and the loop below makes it "0a1f". A minus sign, for a negative serial, passes through
    // unchanged.
    char* hex = BN_bn2hex(bn);
    std::string out = hex ? hex : "";
    OPENSSL_free(hex);
    BN_free(bn);
    for (char& c : out)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string KeyText(X509* cert) {
    const EVP_PKEY* key = X509_get0_pubkey(cert);
    // Null where libcrypto cannot decode the key or does not know its type; the certificate is
    // still described, with this text empty.
    if (!key) return {};
    const char* type = EVP_PKEY_get0_type_name(key);
    std::string out = type ? type : "unknown";
    out += " " + std::to_string(EVP_PKEY_get_bits(key)) + " bits";
    char group[64];
    std::size_t n = 0;
    // Keys without a named group, such as RSA, fail this call and keep just the type and size.
    if (EVP_PKEY_get_group_name(key, group, sizeof group, &n) == 1 && n > 0) out += " (" + std::string(group, n) + ")";
    return out;
}

hashes::Digest Thumbprint(X509* cert, hashes::Algorithm a) {
    unsigned char* der = nullptr;
    // With a null output pointer i2d_X509 allocates the buffer itself, to be freed below. A failed
    // encoding gives an empty digest.
    const int n = i2d_X509(cert, &der);
    if (n <= 0) return {};
    const hashes::Digest d = hashes::DigestBytes(a, {der, static_cast<std::size_t>(n)});
    OPENSSL_free(der);
    return d;
}

Certificate Describe(X509* cert) {
    Certificate c;
    c.subject = NameText(X509_get_subject_name(cert));
    c.issuer = NameText(X509_get_issuer_name(cert));
    c.commonName = CommonName(X509_get_subject_name(cert));
    c.serial = SerialText(X509_get0_serialNumber(cert));
    c.notBefore = TimeText(X509_get0_notBefore(cert));
    c.notAfter = TimeText(X509_get0_notAfter(cert));
    c.keyAlgorithm = KeyText(cert);
    // Two routes to the name: libcrypto's long name where it knows the algorithm, otherwise the
    // OID read from the signed part of the certificate.
    const int sigNid = X509_get_signature_nid(cert);
    const ASN1_OBJECT* sigOid = nullptr;
    X509_ALGOR_get0(&sigOid, nullptr, nullptr, X509_get0_tbs_sigalg(cert));
    c.signatureAlgorithm = sigNid != NID_undef ? OBJ_nid2ln(sigNid) : OidText(sigOid);
    c.sha1 = Thumbprint(cert, hashes::Algorithm::Sha1);
    c.sha256 = Thumbprint(cert, hashes::Algorithm::Sha256);
    // X509_NAME_cmp compares canonical forms, so names differing just in letter case or spacing
    // count as equal. This says nothing about who signed the certificate.
    c.selfIssued = X509_NAME_cmp(X509_get_subject_name(cert), X509_get_issuer_name(cert)) == 0;
    return c;
}

// The certificate among `certs` that a signer info names by issuer and serial.
X509* FindSigner(STACK_OF(X509) * certs, const PKCS7_SIGNER_INFO* si) {
    // The result is borrowed from `certs` and must not be freed. Decoder also relies on it being
    // the very pointer in the stack when it looks for the signer's place.
    if (!certs || !si || !si->issuer_and_serial) return nullptr;
    return X509_find_by_issuer_and_serial(certs, si->issuer_and_serial->issuer, si->issuer_and_serial->serial);
}

// The content of a ContentInfo of a type PKCS#7 does not define itself
// (SpcIndirectDataContent, TSTInfo), which libcrypto keeps as it came.
const ASN1_TYPE* OtherContent(const PKCS7* p7) {
    // `d` is a union, so `other` may be read only for types that have no member of their own; for
    // the listed ones it would reinterpret a different pointer.
    switch (OBJ_obj2nid(p7->type)) {
    case NID_pkcs7_data:
    case NID_pkcs7_signed:
    case NID_pkcs7_enveloped:
    case NID_pkcs7_signedAndEnveloped:
    case NID_pkcs7_digest:
    case NID_pkcs7_encrypted:
        return nullptr;
    default:
        return p7->d.other;
    }
}

// The DER bytes of an attribute value that is itself a structure.
std::optional<std::pair<const unsigned char*, long>> SequenceBytes(const ASN1_TYPE* t) {
    // The type is checked before the union member is read. For a SEQUENCE libcrypto keeps the
    // whole encoding, tag and length included, so the bytes can go straight into a d2i function.
    // They are borrowed from `t` and live no longer than it does.
    if (!t || t->type != V_ASN1_SEQUENCE || !t->value.sequence) return std::nullopt;
    return std::pair{t->value.sequence->data, static_cast<long>(t->value.sequence->length)};
}

// The Authentihash a signature states, from its SpcIndirectDataContent,
// and that content's value without its tag and length: what the signer's
// messageDigest attribute is the digest of.
struct IndirectData {
    std::string contentType;
    // Points into the X509_SIG held by ReadIndirectData's keepSig, so it may be used only while
    // that lives.
    const ASN1_OBJECT* digestAlgorithm = nullptr;
    hashes::Digest digest;
    // Points into the PKCS7 that was read, which must outlive this struct.
    const unsigned char* signedBytes = nullptr;
    long signedLength = 0;
};
std::optional<IndirectData> ReadIndirectData(PKCS7* p7, TypeStackPtr& keep, SigPtr& keepSig) {
    PKCS7* content = p7->d.sign ? p7->d.sign->contents : nullptr;
    if (!content || !IsOid(content->type, kSpcIndirectData)) return std::nullopt;
    const auto der = SequenceBytes(OtherContent(content));
    if (!der) return std::nullopt;
    IndirectData out;
    // The value without its SEQUENCE tag and length.
    const unsigned char* p = der->first;
    long length = 0;
    int tag = 0, cls = 0;
    // ASN1_get_object moves p past the tag and length. Bit 0x80 of its result reports an error and
    // bit 0x01 an indefinite length, which gives no byte count to work with; both are refused.
    if (ASN1_get_object(&p, &length, &tag, &cls, der->second) & 0x81) return std::nullopt;
    // The value must end within the bytes held, after the header already consumed: of 100 bytes
    // with a 2-byte header, at most 98 may remain. The INT_MAX bound is for VerifySigner, which
    // passes the length to BIO_new_mem_buf as an int.
    if (length > der->second - (p - der->first) || length > INT_MAX) return std::nullopt;
    out.signedBytes = p;
    out.signedLength = length;
    // Back to the tag, since the sequence decoder wants the whole encoding. Two elements are
    // required: the data's type and value, then the DigestInfo.
    p = der->first;
    keep.reset(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, der->second));
    if (!keep || sk_ASN1_TYPE_num(keep.get()) < 2) return std::nullopt;
    // SpcAttributeTypeAndOptionalValue: its type names what was hashed (SPC_PE_IMAGE_DATA).
    if (const auto data = SequenceBytes(sk_ASN1_TYPE_value(keep.get(), 0))) {
        const unsigned char* q = data->first;
        TypeStackPtr fields(d2i_ASN1_SEQUENCE_ANY(nullptr, &q, data->second));
        // A missing or odd type leaves contentType empty without failing the read, because the
        // digest is still usable.
        if (fields && sk_ASN1_TYPE_num(fields.get()) >= 1) {
            const ASN1_TYPE* type = sk_ASN1_TYPE_value(fields.get(), 0);
            if (type->type == V_ASN1_OBJECT) out.contentType = OidText(type->value.object);
        }
    }
    // DigestInfo.
    const auto digestInfo = SequenceBytes(sk_ASN1_TYPE_value(keep.get(), 1));
    if (!digestInfo) return std::nullopt;
    const unsigned char* q = digestInfo->first;
    keepSig.reset(d2i_X509_SIG(nullptr, &q, digestInfo->second));
    if (!keepSig) return std::nullopt;
    const X509_ALGOR* alg = nullptr;
    const ASN1_OCTET_STRING* digest = nullptr;
    X509_SIG_get0(keepSig.get(), &alg, &digest);
    if (!alg || !digest) return std::nullopt;
    const ASN1_OBJECT* algOid = nullptr;
    X509_ALGOR_get0(&algOid, nullptr, nullptr, alg);
    out.digestAlgorithm = algOid;
    const int n = ASN1_STRING_length(digest);
    // A digest that is empty or longer than the fixed buffer is not copied. The signed hash then
    // stays empty, and SetAuthentihashes never counts an empty hash as a match.
    if (n > 0 && static_cast<std::size_t>(n) <= out.digest.bytes.size()) {
        std::copy_n(ASN1_STRING_get0_data(digest), n, out.digest.bytes.begin());
        out.digest.size = static_cast<std::uint8_t>(n);
    }
    return out;
}

// The signer's signature over the content: its messageDigest attribute and
// the signature over its attributes. The chain is not judged here.
bool VerifySigner(PKCS7* p7, const IndirectData& data, std::string& error) {
    // Drops leftovers from earlier decoding, so that LastError below names the reason for this
    // verification's failure.
    ERR_clear_error();
    // Behind a buffer: handed a memory BIO itself, PKCS7_verify copies it
    // into one of its own, which it leaks where the digests cannot be set up
    // (an unknown digest algorithm, say).
    BIO* mem = BIO_new_mem_buf(data.signedBytes, static_cast<int>(data.signedLength));
    BIO* buffer = mem ? BIO_new(BIO_f_buffer()) : nullptr;
    // Without the buffer nothing owns `mem` yet, so it is freed here. Otherwise BIO_push chains
    // the two, and BioPtr's BIO_free_all releases both.
    if (!buffer) BIO_free(mem);
    const BioPtr in(buffer ? BIO_push(buffer, mem) : nullptr);
    // The content is passed in separately, because the signed bytes are the value stripped of its
    // tag and length. PKCS7_NOVERIFY skips the check of the certificate chain but not that of the
    // signature.
    if (in && PKCS7_verify(p7, nullptr, nullptr, in.get(), nullptr, PKCS7_NOVERIFY | PKCS7_BINARY) == 1) return true;
    error = LastError();
    return false;
}

// Whether `digest` (of algorithm `md`) is that of the signer's encrypted digest:
// what a timestamp stamps.
bool StampsSignature(const PKCS7_SIGNER_INFO* si, const EVP_MD* md, const unsigned char* digest, int length) {
    // A null `md`, from an algorithm libcrypto has no digest for, counts as no match.
    if (!si || !si->enc_digest || !md || length <= 0) return false;
    const hashes::Digest d = hashes::DigestBytes(
        md, {ASN1_STRING_get0_data(si->enc_digest), static_cast<std::size_t>(ASN1_STRING_length(si->enc_digest))});
    // Sizes are compared first, which also keeps std::equal inside both buffers.
    return d.size == length && std::equal(d.bytes.begin(), d.bytes.begin() + length, digest);
}

std::optional<Timestamp> Countersignature(const ASN1_TYPE* value, STACK_OF(X509) * certs, const PKCS7_SIGNER_INFO* si) {
    const auto der = SequenceBytes(value);
    if (!der) return std::nullopt;
    const unsigned char* p = der->first;
    const SignerInfoPtr counter(d2i_PKCS7_SIGNER_INFO(nullptr, &p, der->second));
    if (!counter) return std::nullopt;
    Timestamp t;
    t.kind = TimestampKind::Countersignature;
    // UTCTime and GeneralizedTime are both held as ASN1_STRING behind the union pointer, so
    // reading `utctime` serves either; TimeText then goes by the type stored in the string.
    if (const ASN1_TYPE* time = PKCS7_get_signed_attribute(counter.get(), NID_pkcs9_signingTime))
        if (time->type == V_ASN1_UTCTIME || time->type == V_ASN1_GENERALIZEDTIME)
            t.time = TimeText(time->value.utctime);
    const ASN1_OBJECT* alg = nullptr;
    if (counter->digest_alg) X509_ALGOR_get0(&alg, nullptr, nullptr, counter->digest_alg);
    t.digestAlgorithm = alg ? AlgorithmName(alg) : "";
    if (const ASN1_TYPE* md = PKCS7_get_signed_attribute(counter.get(), NID_pkcs9_messageDigest))
        if (md->type == V_ASN1_OCTET_STRING && alg)
            t.digestMatches =
                StampsSignature(si, EVP_get_digestbyobj(alg), ASN1_STRING_get0_data(md->value.octet_string),
                                ASN1_STRING_length(md->value.octet_string));
    // A countersignature is a bare signer info with no certificates of its own, so its signer is
    // sought among those of the signature it belongs to.
    if (X509* signer = FindSigner(certs, counter.get())) t.signer = NameText(X509_get_subject_name(signer));
    return t;
}

std::optional<Timestamp> Rfc3161(const ASN1_TYPE* value, const PKCS7_SIGNER_INFO* si) {
    const auto der = SequenceBytes(value);
    if (!der) return std::nullopt;
    const unsigned char* p = der->first;
    const Pkcs7Ptr token(d2i_PKCS7(nullptr, &p, der->second));
    if (!token || !PKCS7_type_is_signed(token.get()) || !token->d.sign || !token->d.sign->contents) return std::nullopt;
    Timestamp t;
    t.kind = TimestampKind::Rfc3161;
    PKCS7* content = token->d.sign->contents;
    // TSTInfo, as an OCTET STRING (eContent).
    const ASN1_TYPE* other = OtherContent(content);
    // Two shapes are accepted: an OCTET STRING under a content type PKCS#7 does not define, or
    // plain PKCS#7 data. With neither, the timestamp is still returned, without time or digest.
    const ASN1_OCTET_STRING* octets = other && other->type == V_ASN1_OCTET_STRING ? other->value.octet_string
                                      : PKCS7_type_is_data(content)               ? content->d.data
                                                                                  : nullptr;
    if (octets) {
        const unsigned char* q = ASN1_STRING_get0_data(octets);
        const TstPtr info(d2i_TS_TST_INFO(nullptr, &q, ASN1_STRING_length(octets)));
        if (info) {
            t.time = TimeText(TS_TST_INFO_get_time(info.get()));
            TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
            const X509_ALGOR* alg = imprint ? TS_MSG_IMPRINT_get_algo(imprint) : nullptr;
            const ASN1_OBJECT* oid = nullptr;
            if (alg) X509_ALGOR_get0(&oid, nullptr, nullptr, alg);
            t.digestAlgorithm = oid ? AlgorithmName(oid) : "";
            const ASN1_OCTET_STRING* msg = imprint ? TS_MSG_IMPRINT_get_msg(imprint) : nullptr;
            if (msg && oid)
                t.digestMatches =
                    StampsSignature(si, EVP_get_digestbyobj(oid), ASN1_STRING_get0_data(msg), ASN1_STRING_length(msg));
        }
    }
    // Unlike a countersignature, a token is a SignedData with its own certificate set, and its
    // signer is looked up there.
    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(token.get());
    if (signers && sk_PKCS7_SIGNER_INFO_num(signers) > 0)
        if (X509* signer = FindSigner(token->d.sign->cert, sk_PKCS7_SIGNER_INFO_value(signers, 0)))
            t.signer = NameText(X509_get_subject_name(signer));
    return t;
}

struct Decoder {
    const Limits& limits;
    SignatureRecord& out;

    // Decodes the ContentInfo in `der` as signature number out.signatures.size().
    void decode(const unsigned char* der, long length, std::size_t depth, std::optional<std::size_t> parent) {
        // Checked before anything is appended, so the list never outgrows the limit.
        // DecodeSignature tells from the unchanged size that its entry got no signature.
        if (out.signatures.size() >= limits.signatures) {
            out.signaturesLeftOut = true;
            return;
        }
        // An index, not a reference: nested calls append to the same vector, and a reallocation
        // would leave a reference dangling.
        const std::size_t index = out.signatures.size();
        out.signatures.emplace_back();
        out.signatures[index].depth = depth;
        out.signatures[index].parent = parent;
        const unsigned char* p = der;
        const Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, length));
        // The new element's default state is already NotDer, so it stays in the list as it is.
        if (!p7) return;  // NotDer
        if (!PKCS7_type_is_signed(p7.get()) || !p7->d.sign) {
            out.signatures[index].state = SignatureState::NotSignedData;
            return;
        }
        // These two must outlive `data`, whose digestAlgorithm points into keepSig.
        TypeStackPtr keep;
        SigPtr keepSig;
        const auto data = ReadIndirectData(p7.get(), keep, keepSig);
        STACK_OF(X509)* certs = p7->d.sign->cert;
        STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7.get());
        PKCS7_SIGNER_INFO* si =
            signers && sk_PKCS7_SIGNER_INFO_num(signers) > 0 ? sk_PKCS7_SIGNER_INFO_value(signers, 0) : nullptr;
        {
            // This reference is confined to the block, which ends before the recursion below can
            // grow the vector.
            Signature& s = out.signatures[index];
            s.state = data ? SignatureState::Decoded : SignatureState::NotAuthenticode;
            // The signer's certificate is described wherever it lies in the set, a
            // place kept for it under the limit: the verdict names it.
            X509* const signerCert = si ? FindSigner(certs, si) : nullptr;
            const int count = certs ? sk_X509_num(certs) : 0;
            for (int i = 0; i < count; ++i) {
                X509* cert = sk_X509_value(certs, i);
                // Compared by pointer, so a second copy of the signer's certificate in the set is
                // treated as an ordinary one.
                const bool isSigner = cert != nullptr && cert == signerCert && !s.signer;
                // One place is held back until the signer's certificate is stored. With a limit of
                // 64 and the signer at position 70, the first 63 are described, positions 64 to 69
                // are left out, and the signer takes the 64th place.
                const std::size_t room = limits.certificates - (signerCert && !s.signer && limits.certificates > 0);
                if (!isSigner && s.certificates.size() >= room) {
                    s.certificatesLeftOut = true;
                    continue;
                }
                s.certificates.push_back(Describe(cert));
                if (isSigner) s.signer = s.certificates.size() - 1;
            }
            if (data) {
                s.contentType = data->contentType;
                s.digestAlgorithm = data->digestAlgorithm ? AlgorithmName(data->digestAlgorithm) : "";
                s.signedHash = data->digest;
                // libcrypto's own digest object, not part of p7, so the record may keep it after
                // p7 is freed.
                s.authentihashDigest = data->digestAlgorithm ? EVP_get_digestbyobj(data->digestAlgorithm) : nullptr;
                s.signatureVerifies = VerifySigner(p7.get(), *data, s.verifyError);
            }
            if (si)
                if (const ASN1_TYPE* time = PKCS7_get_signed_attribute(si, NID_pkcs9_signingTime))
                    if (time->type == V_ASN1_UTCTIME || time->type == V_ASN1_GENERALIZEDTIME)
                        s.signingTime = TimeText(time->value.utctime);
        }
        if (!si) return;
        // Unsigned attributes: the timestamp and the nested signatures.
        const ObjectPtr nested = Oid(kNestedSignature), rfc3161 = Oid(kRfc3161Timestamp);
        // The count is -1 where the signer has no unsigned attributes, and the loop then does not
        // run.
        const int attributes = X509at_get_attr_count(si->unauth_attr);
        for (int a = 0; a < attributes; ++a) {
            X509_ATTRIBUTE* attr = X509at_get_attr(si->unauth_attr, a);
            const ASN1_OBJECT* type = X509_ATTRIBUTE_get0_object(attr);
            const int values = X509_ATTRIBUTE_count(attr);
            if (OBJ_obj2nid(type) == NID_pkcs9_countersignature || OBJ_cmp(type, rfc3161.get()) == 0) {
                // The first timestamp that decodes is kept. One that failed left the field empty,
                // so a later attribute still gets its chance.
                if (out.signatures[index].timestamp || values < 1) continue;
                const ASN1_TYPE* v = X509_ATTRIBUTE_get0_type(attr, 0);
                out.signatures[index].timestamp =
                    OBJ_obj2nid(type) == NID_pkcs9_countersignature ? Countersignature(v, certs, si) : Rfc3161(v, si);
            } else if (OBJ_cmp(type, nested.get()) == 0) {
                for (int v = 0; v < values; ++v) {
                    const auto der = SequenceBytes(X509_ATTRIBUTE_get0_type(attr, v));
                    if (!der) continue;
                    // With a nesting limit of 8, signatures at depths 0 to 8 are decoded and one
                    // at depth 9 is left out and flagged. This also bounds the recursion.
                    if (depth + 1 > limits.nesting) {
                        out.signaturesLeftOut = true;
                        continue;
                    }
                    // The bytes belong to this call's p7, which stays alive until the nested
                    // decode returns. Going depth first puts nested signatures right after their
                    // parent.
                    decode(der->first, der->second, depth + 1, index);
                }
            }
        }
    }
};

}  // namespace

std::vector<const EVP_MD*> AuthentihashAlgorithms(const SignatureRecord& r) {
    std::vector<const EVP_MD*> out;
    // Signatures without a known digest are passed over, so the result may be empty even when
    // there are signatures.
    for (const Signature& s : r.signatures)
        if (s.authentihashDigest && std::find(out.begin(), out.end(), s.authentihashDigest) == out.end())
            out.push_back(s.authentihashDigest);
    return out;
}

void SetAuthentihashes(SignatureRecord& r, std::span<const EVP_MD* const> algorithms,
                       std::span<const hashes::Digest> digests) {
    for (Signature& s : r.signatures) {
        // Cleared first, so a repeated call cannot keep an old hash. A signature whose algorithm
        // is not in the list ends with an empty hash and no match.
        s.computedHash = {};
        for (std::size_t i = 0; i < algorithms.size() && i < digests.size(); ++i)
            if (s.authentihashDigest && algorithms[i] == s.authentihashDigest) s.computedHash = digests[i];
        s.digestMatches = !s.signedHash.empty() && s.signedHash == s.computedHash;
    }
}

SignatureRecord DecodeSignature(const model::Image& image, const Limits& limits, Authentihashes authentihashes) {
    SignatureRecord out;
    if (!image.valid()) return out;
    // Its destructor empties the error queue on each return from here on.
    const ClearErrors clear;
    const pe::DataDirectory& dir = image.nt().dataDirectories[kCertificateDirectoryIndex];
    out.offset = dir.virtualAddress;
    out.size = dir.size;
    // Both fields must be zero for the table to count as absent. An address with size 0 goes on
    // and gives a table without entries.
    if (dir.virtualAddress == 0 && dir.size == 0) return out;
    const ByteView bytes = image.bytes();
    const std::uint64_t fileSize = bytes.size();
    // The headers end at SizeOfHeaders or at the end of the section table, whichever is later,
    // capped at the file size. A SizeOfHeaders set too low thus cannot make a table overlapping
    // the section headers acceptable.
    const std::uint64_t headersEnd = std::min<std::uint64_t>(
        fileSize, std::max<std::uint64_t>(image.nt().optional.sizeOfHeaders,
                                          image.headers().sectionTableOffset() +
                                              std::uint64_t{pe::kSectionHeaderSize} * image.sections().size()));
    out.aligned = dir.virtualAddress % 8 == 0;
    if (out.offset >= fileSize) {
        out.table = TableState::PastEnd;
        return out;
    }
    if (out.offset < headersEnd) {
        out.table = TableState::InsideHeaders;
        return out;
    }
    // The sum is taken in 64 bits, so a large address and size cannot wrap around. In a 1000-byte
    // file, a table at 900 of size 200 ends at 1000, is marked Cut and has no trailing bytes.
    const std::uint64_t tableEnd = std::min<std::uint64_t>(fileSize, out.offset + out.size);
    out.table = out.offset + out.size > fileSize ? TableState::Cut : TableState::Whole;
    out.trailingBytes = fileSize - tableEnd;

    Decoder decoder{limits, out};
    // An entry that lets the walk continue is at least 8 bytes long, so `at` moves forward each
    // time and the loop ends.
    for (std::uint64_t at = out.offset; at < tableEnd;) {
        if (out.entries.size() == limits.entries) {
            out.entriesLeftOut = true;
            break;
        }
        Entry e;
        e.offset = at;
        if (tableEnd - at < kEntryHeaderSize) {
            e.state = EntryState::HeaderCut;
            out.entries.push_back(e);
            break;
        }
        // The reads are dereferenced without a check because the test above has shown that 8 bytes
        // are left in the table, and the table ends within the file.
        e.length = *bytes.u32le(at);
        e.revision = *bytes.u16le(at + 4);
        e.type = *bytes.u16le(at + 6);
        if (e.length < kEntryHeaderSize) e.state = EntryState::TooShort;
        else if (e.length > tableEnd - at) e.state = EntryState::PastTable;
        // A bad length gives no way to find the next entry, so this one is recorded and the walk
        // stops.
        if (e.state != EntryState::Read) {
            out.entries.push_back(e);
            break;
        }
        // Rounds the entry's end up to a multiple of 8: an entry at 1024 of length 1501 ends at
        // 2525, the next starts at 2528, and the padding is 3. The last entry may lack its
        // padding, hence the cap at the table's end.
        const std::uint64_t next = std::min<std::uint64_t>(tableEnd, (at + e.length + 7) & ~std::uint64_t{7});
        e.padding = static_cast<std::uint32_t>(next - (at + e.length));
        if (e.type == kCertTypePkcsSignedData && !out.signaturesLeftOut) {
            // Taken before decoding, because nested signatures are appended after the entry's own.
            e.signature = out.signatures.size();
            decoder.decode(bytes.data() + at + kEntryHeaderSize, static_cast<long>(e.length - kEntryHeaderSize), 0,
                           std::nullopt);
            // Nothing was appended at this index, as happens when the signature limit is reached,
            // so the entry must not point past the list.
            if (*e.signature >= out.signatures.size()) e.signature.reset();
        }
        out.entries.push_back(e);
        at = next;
    }
    if (authentihashes == Authentihashes::Compute) {
        // Every algorithm the signatures name in one pass: a dual-signed file asks for two.
        const std::vector<const EVP_MD*> algorithms = AuthentihashAlgorithms(out);
        // With no known algorithm the image is not hashed at all, and the computed hashes keep
        // their empty defaults.
        if (!algorithms.empty())
            SetAuthentihashes(out, algorithms,
                              ComputeAuthentihashes(image, PlanAuthentihash(image, out.offset), algorithms));
    }
    return out;
}

}  // namespace korvane::model::signature
