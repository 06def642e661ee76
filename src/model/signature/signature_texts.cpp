#include "model/signature/signature_texts.h"

#include "model/hashes/hashes_texts.h"
#include "pe/number_text.h"

namespace korvane::model::signature {

namespace {

using hashes::DigestText;
using hashes::OffsetText;

std::string_view Signer(const Signature& s) {
    if (!s.signer) return {};
    const Certificate& c = s.certificates[*s.signer];
    return c.commonName.empty() ? std::string_view(c.subject) : std::string_view(c.commonName);
}

std::string YesNo(bool b) { return b ? "yes" : "no"; }

}  // namespace

std::string SignatureVerdictText(const Signature& s) {
    if (s.state != SignatureState::Decoded) return std::string(kUnreadableText);
    if (!s.digestMatches) return std::string(kDigestMismatchText);
    if (!s.signatureVerifies) return "digest matches, but the signature over it does not verify: " + s.verifyError;
    const std::string_view signer = Signer(s);
    return "Signed by " + (signer.empty() ? std::string("an unknown signer") : std::string(signer)) +
           ", digest matches";
}

std::string VerdictText(const SignatureRecord& r) {
    switch (r.table) {
    case TableState::Absent:
        return std::string(kNotSignedText);
    case TableState::PastEnd:
        return std::string(kTablePastEndText);
    case TableState::InsideHeaders:
        return std::string(kTableInHeadersText);
    case TableState::Whole:
    case TableState::Cut:
        break;
    }
    const Signature* s = r.primary();
    return s ? SignatureVerdictText(*s) : std::string(kNoSignatureText);
}

std::string SigningTimeText(const Signature& s) {
    // A timestamp's time is vouched for by its signer; the signer's own signingTime is only claimed.
    if (s.timestamp && !s.timestamp->time.empty()) return s.timestamp->time;
    return s.signingTime;
}

std::string TrustText(const Signature& s) {
    switch (s.trust) {
    case TrustState::NotChecked:
        return std::string(kTrustNotCheckedText);
    }
    return {};
}

std::string_view TableStateText(TableState s) {
    switch (s) {
    case TableState::Absent:
        return "none";
    case TableState::Whole:
        return "in the file";
    case TableState::Cut:
        return "cut: runs past the end of the file";
    case TableState::PastEnd:
        return "past the end of the file";
    case TableState::InsideHeaders:
        return "inside the headers";
    }
    return {};
}

std::string_view EntryStateText(EntryState s) {
    switch (s) {
    case EntryState::Read:
        return "read";
    case EntryState::TooShort:
        return "dwLength shorter than its own header";
    case EntryState::PastTable:
        return "dwLength runs past the table";
    case EntryState::HeaderCut:
        return "header cut by the end of the table";
    }
    return {};
}

std::string_view SignatureStateText(SignatureState s) {
    switch (s) {
    case SignatureState::Decoded:
        return "Authenticode SignedData";
    case SignatureState::NotDer:
        return "not a PKCS#7 ContentInfo";
    case SignatureState::NotSignedData:
        return "PKCS#7 of another type than SignedData";
    case SignatureState::NotAuthenticode:
        return "SignedData without SpcIndirectDataContent";
    }
    return {};
}

std::string_view TimestampKindText(TimestampKind k) {
    switch (k) {
    case TimestampKind::None:
        return "none";
    case TimestampKind::Countersignature:
        return "countersignature";
    case TimestampKind::Rfc3161:
        return "RFC 3161 time-stamp";
    }
    return {};
}

std::string_view CertificateTypeName(std::uint16_t type) {
    switch (type) {
    case kCertTypeX509:
        return "WIN_CERT_TYPE_X509";
    case kCertTypePkcsSignedData:
        return "WIN_CERT_TYPE_PKCS_SIGNED_DATA";
    case kCertTypeReserved1:
        return "WIN_CERT_TYPE_RESERVED_1";
    case kCertTypeTsStackSigned:
        return "WIN_CERT_TYPE_TS_STACK_SIGNED";
    default:
        return "unknown";
    }
}

std::string RevisionText(std::uint16_t revision) {
    std::string hex = Hex8(revision).substr(4);
    if (revision == 0x0100) return hex + " (1.0)";
    if (revision == 0x0200) return hex + " (2.0)";
    return hex;
}

std::vector<TextField> TableTexts(const SignatureRecord& r) {
    std::vector<TextField> out{
        {"offset", "Offset", Hex8(static_cast<std::uint32_t>(r.offset)), r.offset},
        {"size", "Size", Hex8(r.size), r.size},
        {"table", "Table", std::string(TableStateText(r.table)), {}},
    };
    if (r.table == TableState::Absent) return out;
    out.push_back({"aligned", "8-Byte Aligned", YesNo(r.aligned), {}});
    out.push_back({"trailingBytes", "Bytes After The Table", OffsetText(r.trailingBytes), r.trailingBytes});
    if (r.entriesLeftOut) out.push_back({"entriesLeftOut", "Entries", std::string(kEntriesLeftOutText), {}});
    if (r.signaturesLeftOut)
        out.push_back({"signaturesLeftOut", "Signatures", std::string(kSignaturesLeftOutText), {}});
    return out;
}

std::vector<TextField> EntryTexts(const Entry& e) {
    return {
        {"offset", "Offset", OffsetText(e.offset), e.offset},
        {"length", "dwLength", Hex8(e.length), e.length},
        {"revision", "wRevision", RevisionText(e.revision), e.revision},
        {"type", "wCertificateType", Hex8(e.type).substr(4) + " " + std::string(CertificateTypeName(e.type)), e.type},
        {"padding", "Padding", Hex8(e.padding), e.padding},
        {"state", "State", std::string(EntryStateText(e.state)), {}},
    };
}

std::vector<TextField> SignatureTexts(const Signature& s) {
    std::vector<TextField> out{
        {"verdict", "Verdict", SignatureVerdictText(s), {}},
        {"trust", "Trust", TrustText(s), {}},
        {"state", "Content", std::string(SignatureStateText(s.state)), {}},
        {"depth", "Nesting", Decimal(s.depth), s.depth},
    };
    if (s.state != SignatureState::Decoded) return out;
    out.push_back({"digestAlgorithm", "Digest Algorithm", s.digestAlgorithm, {}});
    out.push_back({"signedDigest", "Signed Authentihash", DigestText(s.signedHash), {}});
    out.push_back({"computedDigest", "Computed Authentihash", DigestText(s.computedHash), {}});
    out.push_back({"digestMatches", "Digest Matches", YesNo(s.digestMatches), {}});
    out.push_back(
        {"signatureVerifies", "Signature Verifies", s.signatureVerifies ? "yes" : "no: " + s.verifyError, {}});
    out.push_back({"signer", "Signer", std::string(Signer(s)), {}});
    out.push_back({"signingTime", "Signing Time", SigningTimeText(s), {}});
    out.push_back({"certificateCount", "Certificates", Decimal(s.certificates.size()), s.certificates.size()});
    if (s.certificatesLeftOut)
        out.push_back({"certificatesLeftOut", "Certificates", std::string(kCertificatesLeftOutText), {}});
    return out;
}

std::vector<TextField> CertificateTexts(const Certificate& c) {
    return {
        {"subject", "Subject", c.subject, {}},
        {"issuer", "Issuer", c.issuer, {}},
        {"serial", "Serial Number", c.serial, {}},
        {"notBefore", "Valid From", c.notBefore, {}},
        {"notAfter", "Valid To", c.notAfter, {}},
        {"keyAlgorithm", "Public Key", c.keyAlgorithm, {}},
        {"signatureAlgorithm", "Signature Algorithm", c.signatureAlgorithm, {}},
        {"sha1", "SHA-1 Thumbprint", DigestText(c.sha1), {}},
        {"sha256", "SHA-256 Thumbprint", DigestText(c.sha256), {}},
    };
}

std::vector<TextField> TimestampTexts(const Timestamp& t) {
    return {
        {"kind", "Timestamp", std::string(TimestampKindText(t.kind)), {}},
        {"time", "Time", t.time, {}},
        {"signer", "Time-Stamp Signer", t.signer, {}},
        {"digestAlgorithm", "Digest Algorithm", t.digestAlgorithm, {}},
        {"digestMatches", "Stamps This Signature", YesNo(t.digestMatches), {}},
    };
}

}  // namespace korvane::model::signature
