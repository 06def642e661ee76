// The `signature` part: the Authenticode verdict first, as the Signature &
// Hashes page shows it, then the certificate table, its entries and each
// signature with its certificates and timestamp.

#include <array>
#include <string>

#include "dump/parts.h"
#include "dump/parts/model_fields.h"
#include "model/signature/signature_texts.h"

namespace korvane::dump {

namespace {

namespace s = model::signature;

// Indexes count from 0 in the record and from 1 in the output: Ordinal(0) is "1".
std::string Ordinal(std::size_t i) { return std::to_string(i + 1); }

// Writes one signature of the record. Nested signatures lie in the same flat list as their parents
// and only point back to them: index 1 with parent 0 is titled "Signature 2 (nested in 1)", with
// the facts index 2 and parent 1.
void WriteSignature(Printer& printer, const s::SignatureRecord& r, std::size_t i) {
    const s::Signature& sig = r.signatures[i];
    const std::string title = sig.parent ? "Signature " + Ordinal(i) + " (nested in " + Ordinal(*sig.parent) + ")"
                                         : "Signature " + Ordinal(i);
    printer.beginItem(title);
    printer.fields(
        std::array{NumberFact("index", i + 1),
                   NumberFact("parent", sig.parent ? std::optional<std::uint64_t>(*sig.parent + 1) : std::nullopt)});
    WriteModelFields(printer, s::SignatureTexts(sig));
    printer.beginList("certificates", {});
    for (std::size_t c = 0; c < sig.certificates.size(); ++c) {
        const s::Certificate& cert = sig.certificates[c];
        // The signer is an index into this signature's own certificates; where it is absent, no
        // certificate is marked.
        const bool signer = sig.signer && *sig.signer == c;
        printer.beginItem("Certificate " + Ordinal(c) + (signer ? " (signer): " : ": ") +
                          (cert.commonName.empty() ? cert.subject : cert.commonName));
        printer.fields(std::array{BoolFact("signer", signer)});
        WriteModelFields(printer, s::CertificateTexts(cert));
        printer.endObject();
    }
    printer.endList();
    // The timestamp key is there in both cases, an object or null, and the text format shows
    // nothing for the null.
    if (sig.timestamp) {
        printer.beginObject("timestamp", "Timestamp");
        WriteModelFields(printer, s::TimestampTexts(*sig.timestamp));
        printer.endObject();
    } else {
        printer.fields(std::array{NullFact("timestamp")});
    }
    printer.endObject();
}

}  // namespace

bool WriteSignature(const PartInput& input, Printer& printer) {
    const s::SignatureRecord r = s::DecodeSignature(input.image);
    // Kept in a local because the field below only views the text.
    const std::string verdict = s::VerdictText(r);
    printer.beginObject("signature", "Signature & Hashes");
    printer.fields(std::array{TextField("verdict", "Verdict", verdict)});
    printer.beginObject("table", "Certificate Table");
    WriteModelFields(printer, s::TableTexts(r));
    printer.endObject();
    printer.beginList("entries", {});
    for (std::size_t i = 0; i < r.entries.size(); ++i) {
        const s::Entry& e = r.entries[i];
        printer.beginItem("Entry " + Ordinal(i) + ": " + std::string(s::CertificateTypeName(e.type)));
        // Counted from 1 like the index fact in the signatures list, so a script can match the
        // two: a stored 0 is written as 1, and an entry without a signature gives null.
        printer.fields(std::array{
            NumberFact("signature", e.signature ? std::optional<std::uint64_t>(*e.signature + 1) : std::nullopt)});
        WriteModelFields(printer, s::EntryTexts(e));
        printer.endObject();
    }
    printer.endList();
    printer.beginList("signatures", {});
    // This picks the overload for a single signature, which takes the whole record because a title
    // may need the parent's number.
    for (std::size_t i = 0; i < r.signatures.size(); ++i) WriteSignature(printer, r, i);
    printer.endList();
    printer.endObject();
    return false;
}

}  // namespace korvane::dump
