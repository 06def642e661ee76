#pragma once
// The texts of a signature: the verdict a user wants first, the trust line,
// and the fields of the table's entries, each signature, its certificates
// and its timestamp. Digests and thumbprints are lower-case hex.

#include <string>
#include <string_view>
#include <vector>

#include "model/signature/signature.h"
#include "model/text_field.h"

namespace korvane::model::signature {

inline constexpr std::string_view kNotSignedText = "not signed";
inline constexpr std::string_view kTablePastEndText = "not signed: the certificate table lies past the end of the file";
inline constexpr std::string_view kTableInHeadersText = "not signed: the certificate table lies inside the headers";
inline constexpr std::string_view kNoSignatureText = "not signed: the certificate table holds no signature";
inline constexpr std::string_view kUnreadableText = "signature unreadable: not an Authenticode signature";
inline constexpr std::string_view kDigestMismatchText = "digest does not match: the file changed after signing";
inline constexpr std::string_view kTrustNotCheckedText = "not checked: no Windows code-signing roots are installed";
inline constexpr std::string_view kEntriesLeftOutText = "(more certificate table entries not shown)";
inline constexpr std::string_view kSignaturesLeftOutText = "(more nested signatures not shown)";
inline constexpr std::string_view kCertificatesLeftOutText = "(more certificates not shown)";

// "Signed by <signer>, digest matches", "digest does not match: ...", "not signed", ...
std::string VerdictText(const SignatureRecord& r);
// The same for one signature of the record.
std::string SignatureVerdictText(const Signature& s);
std::string TrustText(const Signature& s);
// When it was signed: its timestamp's time (countersignature or RFC 3161)
// where it has one, else the signer's own signingTime attribute.
std::string SigningTimeText(const Signature& s);

std::string_view TableStateText(TableState s);
std::string_view EntryStateText(EntryState s);
std::string_view SignatureStateText(SignatureState s);
std::string_view TimestampKindText(TimestampKind k);
// "WIN_CERT_TYPE_PKCS_SIGNED_DATA", or "unknown" for a type not defined.
std::string_view CertificateTypeName(std::uint16_t type);
// "0200 (2.0)"; "0100 (1.0)"; other values their hex alone.
std::string RevisionText(std::uint16_t revision);

std::vector<TextField> TableTexts(const SignatureRecord& r);
std::vector<TextField> EntryTexts(const Entry& e);
std::vector<TextField> SignatureTexts(const Signature& s);
std::vector<TextField> CertificateTexts(const Certificate& c);
std::vector<TextField> TimestampTexts(const Timestamp& t);

}  // namespace korvane::model::signature
