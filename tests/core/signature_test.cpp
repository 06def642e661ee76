// Authenticode signatures: images signed here by osslsigncode with a key
// and certificate made here by openssl, read back and held to what
// osslsigncode verify says; a byte changed after signing turns the
// verdict; and the damaged shapes of a certificate table, each bounded.

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model/image.h"
#include "model/signature/authentihash.h"
#include "model/signature/signature.h"
#include "model/signature/signature_texts.h"
#include "support/pe_builder.h"

namespace korvane {
namespace {

using namespace model::signature;
using model::hashes::DigestText;
using test::PeBuilder;

bool Shell(const std::string& command) { return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0; }

std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

bool HaveTools() { return Shell("command -v openssl") && Shell("command -v osslsigncode"); }

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The value after "label : " on the first line that has it.
std::string Field(const std::string& text, const std::string& label) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find(label);
        if (at == std::string::npos) continue;
        auto colon = line.find(':', at + label.size());
        if (colon == std::string::npos) continue;
        std::istringstream value(line.substr(colon + 1));
        std::string v;
        value >> v;
        return v;
    }
    return {};
}

// A key and certificates made for the test: a CA, a leaf it signed for code
// signing, and a self-signed certificate.
class Signing : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTools()) GTEST_SKIP() << "openssl or osslsigncode is not installed";
        const std::string d = dir_.path();
        ASSERT_TRUE(Shell("cd " + d +
                          " && openssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -out self.pem -days 30"
                          " -subj '/CN=Korvane Test Signer/O=Korvane' -addext extendedKeyUsage=codeSigning"));
        ASSERT_TRUE(Shell("cd " + d +
                          " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30"
                          " -subj '/CN=Korvane Test CA' -addext basicConstraints=critical,CA:TRUE"));
        ASSERT_TRUE(Shell("cd " + d +
                          " && openssl req -newkey rsa:2048 -nodes -keyout leaf.key -out leaf.csr"
                          " -subj '/CN=Korvane Leaf/O=Korvane'"));
        ASSERT_TRUE(
            Shell("cd " + d +
                  " && printf 'extendedKeyUsage=codeSigning\\n' > leaf.ext && openssl x509 -req"
                  " -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -extfile leaf.ext -out leaf.pem"
                  " && cat leaf.pem ca.pem > chain.pem"));
        ASSERT_TRUE(Shell("cd " + d +
                          " && openssl req -x509 -newkey rsa:2048 -nodes -keyout tsa.key -out tsa.pem -days 30"
                          " -subj '/CN=Korvane TSA' -addext extendedKeyUsage=critical,timeStamping"));
    }

    // Signs `bytes` and returns the signed file's bytes (empty on failure).
    std::vector<std::uint8_t> sign(const std::vector<std::uint8_t>& bytes, const std::string& options = "-h sha256",
                                   const std::string& certs = "self.pem", const std::string& key = "self.key") {
        const std::string in = dir_.write("in.exe", bytes), out = dir_.file("out.exe");
        std::remove(out.c_str());
        const std::string command = "cd " + dir_.path() + " && osslsigncode sign -certs " + certs + " -key " + key +
                                    " " + options + " -in " + in + " -out " + out;
        if (!Shell(command)) {
            ADD_FAILURE() << command << "\n" << Capture("(" + command + ") 2>&1 | tail -5; true");
            return {};
        }
        return test::ReadFileBytes(out);
    }
    std::vector<std::uint8_t> nest(const std::vector<std::uint8_t>& signedBytes, const std::string& options) {
        return sign(signedBytes, "-nest " + options);
    }
    std::string verify(const std::vector<std::uint8_t>& bytes) {
        return Capture("osslsigncode verify -in " + dir_.write("verify.exe", bytes));
    }
    std::string certOutput(const std::string& pem, const std::string& what) {
        return Capture("openssl x509 -in " + dir_.file(pem) + " -noout " + what);
    }

    test::TempDir dir_;
};

model::Image ImageOf(const std::vector<std::uint8_t>& bytes) {
    return model::Image(ByteView(bytes.data(), bytes.size()));
}

std::vector<std::uint8_t> Sample(pe::Layout layout, std::size_t extra = 0) {
    PeBuilder pe(layout);
    pe.addSection({".text", 0x200, 0x1000, 0x200, 0x400, 0x60000020});
    pe.addSection({".data", 0x200, 0x2000, 0x200, 0x600, 0xC0000040});
    for (int i = 0; i < 0x200; ++i) pe.put8(0x400 + i, static_cast<std::uint8_t>(i * 7));
    test::AddImports(pe, {{"KERNEL32.dll", {test::ImportEntry::Name("ExitProcess")}}}, 0x3000, 0x800);
    pe.fileSize(0xA00 + extra);
    return pe.build();
}

TEST_F(Signing, ASignedImageReadsAsOsslsigncodeVerifiesIt) {
    for (const pe::Layout layout : {pe::Layout::Pe32, pe::Layout::Pe32Plus}) {
        const auto bytes = sign(Sample(layout));
        ASSERT_FALSE(bytes.empty());
        const SignatureRecord r = DecodeSignature(ImageOf(bytes));
        ASSERT_EQ(r.table, TableState::Whole);
        EXPECT_TRUE(r.aligned);
        EXPECT_EQ(r.trailingBytes, 0u);
        ASSERT_EQ(r.entries.size(), 1u);
        const Entry& e = r.entries[0];
        EXPECT_EQ(e.offset, r.offset);
        EXPECT_EQ(e.revision, 0x0200);
        EXPECT_EQ(e.type, kCertTypePkcsSignedData);
        EXPECT_EQ(e.state, EntryState::Read);
        EXPECT_EQ((e.length + e.padding) % 8, 0u);
        EXPECT_EQ(e.length + e.padding, r.size);
        ASSERT_EQ(r.signatures.size(), 1u);
        const Signature& s = r.signatures[0];
        ASSERT_EQ(s.state, SignatureState::Decoded);
        EXPECT_EQ(s.contentType, "1.3.6.1.4.1.311.2.1.15");
        EXPECT_EQ(s.digestAlgorithm, "SHA256");
        EXPECT_TRUE(s.digestMatches);
        EXPECT_TRUE(s.signatureVerifies) << s.verifyError;
        EXPECT_EQ(s.trust, TrustState::NotChecked);
        EXPECT_FALSE(s.signingTime.empty());
        EXPECT_FALSE(s.timestamp.has_value());

        const std::string v = verify(bytes);
        EXPECT_EQ(Upper(DigestText(s.signedHash)), Field(v, "Current message digest"));
        EXPECT_EQ(Upper(DigestText(s.computedHash)), Field(v, "Calculated message digest"));
        ASSERT_TRUE(s.signer.has_value());
        const Certificate& c = s.certificates[*s.signer];
        EXPECT_EQ(c.commonName, "Korvane Test Signer");
        EXPECT_EQ(c.subject, "CN=Korvane Test Signer, O=Korvane");
        EXPECT_EQ(c.issuer, c.subject);
        EXPECT_TRUE(c.selfIssued);
        EXPECT_EQ(Upper(c.serial), Field(v, "Serial"));
        EXPECT_EQ("serial=" + Upper(c.serial) + "\n", certOutput("self.pem", "-serial"));
        const std::string fingerprint = certOutput("self.pem", "-fingerprint -sha1");
        std::string theirs;
        for (const char ch : fingerprint.substr(fingerprint.find('=') + 1))
            if (ch != ':' && ch != '\n') theirs += ch;
        EXPECT_EQ(Upper(DigestText(c.sha1)), theirs);
        EXPECT_EQ(c.keyAlgorithm, "RSA 2048 bits");
        EXPECT_EQ(c.signatureAlgorithm, "sha256WithRSAEncryption");
        EXPECT_EQ(c.sha256.size, 32);
        EXPECT_FALSE(c.notBefore.empty());
        EXPECT_EQ(VerdictText(r), "Signed by Korvane Test Signer, digest matches");
        EXPECT_EQ(TrustText(s), kTrustNotCheckedText);
    }
}

TEST_F(Signing, AuthentihashesComputedInSlicesGiveTheSameVerdict) {
    // Dual-signed (SHA-1 nested in SHA-256): two algorithms, one pass; slices of
    // one byte up to the whole, each giving the one call's digests.
    const auto once = sign(Sample(pe::Layout::Pe32), "-h sha256");
    ASSERT_FALSE(once.empty());
    const auto bytes = nest(once, "-h sha1");
    ASSERT_FALSE(bytes.empty());
    const model::Image image = ImageOf(bytes);
    const SignatureRecord eager = DecodeSignature(image);
    ASSERT_EQ(eager.signatures.size(), 2u);
    for (const std::uint64_t slice : {std::uint64_t{1}, std::uint64_t{4096}, std::uint64_t{1} << 30}) {
        SignatureRecord later = DecodeSignature(image, kDefaultLimits, Authentihashes::Later);
        EXPECT_FALSE(later.signatures[0].digestMatches);
        EXPECT_TRUE(later.signatures[0].computedHash.empty());
        const std::vector<const EVP_MD*> algorithms = AuthentihashAlgorithms(later);
        ASSERT_EQ(algorithms.size(), 2u);
        AuthentihashScan scan(image, PlanAuthentihash(image, later.offset), algorithms);
        std::uint64_t steps = 0;
        while (!scan.step(slice)) ++steps;
        EXPECT_EQ(scan.position(), scan.size());
        if (slice == 4096) {
            EXPECT_EQ(steps, (scan.size() - 1) / 4096);
        }
        SetAuthentihashes(later, algorithms, scan.result());
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(later.signatures[i].computedHash, eager.signatures[i].computedHash) << i;
            EXPECT_TRUE(later.signatures[i].digestMatches) << i;
        }
        EXPECT_EQ(VerdictText(later), VerdictText(eager));
    }
}

TEST_F(Signing, AByteChangedAfterSigningTurnsTheVerdict) {
    const auto bytes = sign(Sample(pe::Layout::Pe32));
    ASSERT_FALSE(bytes.empty());
    auto flipped = bytes;
    flipped[0x410] ^= 0x01;  // in .text
    const SignatureRecord r = DecodeSignature(ImageOf(flipped));
    ASSERT_EQ(r.signatures.size(), 1u);
    EXPECT_FALSE(r.signatures[0].digestMatches);
    EXPECT_TRUE(r.signatures[0].signatureVerifies);  // the signature still holds, over the old digest
    EXPECT_EQ(VerdictText(r), kDigestMismatchText);
    const std::string v = verify(flipped);
    EXPECT_EQ(Upper(DigestText(r.signatures[0].computedHash)), Field(v, "Calculated message digest"));
    EXPECT_NE(Field(v, "Current message digest"), Field(v, "Calculated message digest"));

    // The CheckSum field is not signed; bytes after the table are not either, and are counted.
    auto checksum = bytes;
    checksum[0x80 + 0x58] ^= 0xFF;
    EXPECT_TRUE(DecodeSignature(ImageOf(checksum)).signatures[0].digestMatches);
    auto appended = bytes;
    appended.insert(appended.end(), 5, 0xAB);
    const SignatureRecord a = DecodeSignature(ImageOf(appended));
    EXPECT_TRUE(a.signatures[0].digestMatches);
    EXPECT_EQ(a.trailingBytes, 5u);

    // A changed signed attribute breaks the signature itself.
    auto tampered = bytes;
    const auto at = std::search(tampered.begin(), tampered.end(), r.signatures[0].signedHash.bytes.begin(),
                                r.signatures[0].signedHash.bytes.begin() + 32);
    ASSERT_NE(at, tampered.end());
    *at ^= 0x01;
    const SignatureRecord t = DecodeSignature(ImageOf(tampered));
    EXPECT_FALSE(t.signatures[0].digestMatches);
    EXPECT_FALSE(t.signatures[0].signatureVerifies);
    EXPECT_FALSE(t.signatures[0].verifyError.empty());
}

TEST_F(Signing, ADigestAlgorithmLibcryptoDoesNotKnowFailsTheSignatureAlone) {
    // SignedData's digestAlgorithms come first: SHA-256's OID there made one
    // nobody defined. The Authentihash, named in SpcIndirectDataContent,
    // still matches; the signature cannot be checked (and, under the
    // sanitizers, leaves nothing behind).
    const auto bytes = sign(Sample(pe::Layout::Pe32));
    ASSERT_FALSE(bytes.empty());
    const std::vector<std::uint8_t> sha256{0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
    const std::uint64_t table = DecodeSignature(ImageOf(bytes)).offset;
    auto odd = bytes;
    const auto at =
        std::search(odd.begin() + static_cast<std::ptrdiff_t>(table), odd.end(), sha256.begin(), sha256.end());
    ASSERT_NE(at, odd.end());
    at[10] = 0x7F;
    const SignatureRecord r = DecodeSignature(ImageOf(odd));
    ASSERT_EQ(r.signatures.size(), 1u);
    EXPECT_EQ(r.signatures[0].state, SignatureState::Decoded);
    EXPECT_TRUE(r.signatures[0].digestMatches);
    EXPECT_FALSE(r.signatures[0].signatureVerifies);
    EXPECT_NE(VerdictText(r).find("does not verify"), std::string::npos);
}

TEST_F(Signing, AnUnsignedFileHashesAsItsPaddedSignedSelf) {
    // Not a multiple of 8 long: the signing pads it, and the unsigned hash counts the padding.
    for (const std::size_t extra : {0u, 1u, 3u, 7u}) {
        const auto plain = Sample(pe::Layout::Pe32, extra);
        const auto bytes = sign(plain);
        ASSERT_FALSE(bytes.empty());
        const SignatureRecord r = DecodeSignature(ImageOf(bytes));
        ASSERT_EQ(r.signatures.size(), 1u);
        const model::Image unsignedImage = ImageOf(plain);
        const AuthentihashPlan plan = PlanAuthentihash(unsignedImage, std::nullopt);
        EXPECT_EQ(plan.padding, (8 - plain.size() % 8) % 8);
        const EVP_MD* md[] = {EVP_sha256()};
        EXPECT_EQ(ComputeAuthentihashes(unsignedImage, plan, md).front(), r.signatures[0].signedHash) << extra;
        EXPECT_EQ(DecodeSignature(unsignedImage).table, TableState::Absent);
        EXPECT_EQ(VerdictText(DecodeSignature(unsignedImage)), kNotSignedText);
    }
}

TEST_F(Signing, NestedSignaturesEachWithTheirOwnDigest) {
    const auto once = sign(Sample(pe::Layout::Pe32Plus), "-h sha256");
    ASSERT_FALSE(once.empty());
    const auto twice = nest(once, "-h sha1");
    ASSERT_FALSE(twice.empty());
    const auto thrice = nest(twice, "-h sha512");
    ASSERT_FALSE(thrice.empty());
    const SignatureRecord r = DecodeSignature(ImageOf(thrice));
    ASSERT_EQ(r.signatures.size(), 3u);
    const char* algorithms[] = {"SHA256", "SHA1", "SHA512"};
    for (std::size_t i = 0; i < 3; ++i) {
        const Signature& s = r.signatures[i];
        EXPECT_EQ(s.digestAlgorithm, algorithms[i]);
        EXPECT_TRUE(s.digestMatches) << i;
        EXPECT_TRUE(s.signatureVerifies) << i << " " << s.verifyError;
        EXPECT_EQ(s.depth, i == 0 ? 0u : 1u);
        if (i > 0) {
            EXPECT_EQ(s.parent, std::optional<std::size_t>(0));
        }
    }
    EXPECT_FALSE(r.signaturesLeftOut);
    EXPECT_EQ(r.entries[0].signature, std::optional<std::size_t>(0));
    const std::string v = verify(thrice);
    EXPECT_NE(v.find("Number of verified signatures: 3"), std::string::npos);

    // The limits on signatures, at their edge.
    Limits limits;
    limits.signatures = 3;
    EXPECT_FALSE(DecodeSignature(ImageOf(thrice), limits).signaturesLeftOut);
    limits.signatures = 2;
    const SignatureRecord two = DecodeSignature(ImageOf(thrice), limits);
    EXPECT_EQ(two.signatures.size(), 2u);
    EXPECT_TRUE(two.signaturesLeftOut);
    limits = {};
    limits.nesting = 1;
    EXPECT_EQ(DecodeSignature(ImageOf(thrice), limits).signatures.size(), 3u);
    limits.nesting = 0;
    const SignatureRecord flat = DecodeSignature(ImageOf(thrice), limits);
    EXPECT_EQ(flat.signatures.size(), 1u);
    EXPECT_TRUE(flat.signaturesLeftOut);
}

TEST_F(Signing, AnRfc3161TimestampStampsItsSignature) {
    const auto bytes =
        sign(Sample(pe::Layout::Pe32), "-h sha256 -TSA-certs tsa.pem -TSA-key tsa.key -TSA-time 1700000000");
    ASSERT_FALSE(bytes.empty());
    const SignatureRecord r = DecodeSignature(ImageOf(bytes));
    ASSERT_EQ(r.signatures.size(), 1u);
    ASSERT_TRUE(r.signatures[0].timestamp.has_value());
    const Timestamp& t = *r.signatures[0].timestamp;
    EXPECT_EQ(t.kind, TimestampKind::Rfc3161);
    EXPECT_EQ(t.time, "2023-11-14 22:13:20 UTC");
    EXPECT_NE(verify(bytes).find("Timestamp time: Nov 14 22:13:20 2023 GMT"), std::string::npos);
    EXPECT_EQ(t.signer, "CN=Korvane TSA");
    EXPECT_EQ(t.digestAlgorithm, "SHA256");
    EXPECT_TRUE(t.digestMatches);
    EXPECT_TRUE(r.signatures[0].digestMatches);
    EXPECT_EQ(TimestampTexts(t)[1].text, "2023-11-14 22:13:20 UTC");
    // The signing time shown is the time-stamp's.
    EXPECT_EQ(SigningTimeText(r.signatures[0]), "2023-11-14 22:13:20 UTC");

    // The stamp is of the signer's signature value: with that changed it stamps another.
    const unsigned char* p = bytes.data() + r.offset + 8;
    PKCS7* p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(r.entries[0].length - 8));
    ASSERT_NE(p7, nullptr);
    const ASN1_OCTET_STRING* value = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0)->enc_digest;
    const std::vector<std::uint8_t> signatureValue(value->data, value->data + value->length);
    PKCS7_free(p7);
    auto other = bytes;
    const auto at = std::search(other.begin(), other.end(), signatureValue.begin(), signatureValue.end());
    ASSERT_NE(at, other.end());
    at[10] ^= 0x01;
    const SignatureRecord o = DecodeSignature(ImageOf(other));
    ASSERT_EQ(o.signatures.size(), 1u);
    ASSERT_TRUE(o.signatures[0].timestamp.has_value());
    EXPECT_FALSE(o.signatures[0].timestamp->digestMatches);
    EXPECT_FALSE(o.signatures[0].signatureVerifies);
}

// Adds a PKCS #9 countersignature (the older Authenticode timestamp) made
// by the TSA's key at `when` to the first signature of `bytes`, the TSA's
// certificate among the signature's, and rewrites the certificate table.
// `stamped` changes the signature value it stamps before it is hashed.
std::vector<std::uint8_t> Countersigned(const std::vector<std::uint8_t>& bytes, std::uint64_t tableOffset,
                                        const std::string& keyPem, const std::string& certPem, time_t when,
                                        bool stampOther = false) {
    const std::uint32_t length = bytes[tableOffset] | bytes[tableOffset + 1] << 8 | bytes[tableOffset + 2] << 16 |
                                 static_cast<std::uint32_t>(bytes[tableOffset + 3]) << 24;
    const unsigned char* p = bytes.data() + tableOffset + 8;
    PKCS7* p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(length - 8));
    if (!p7) return {};
    FILE* kf = std::fopen(keyPem.c_str(), "r");
    FILE* cf = std::fopen(certPem.c_str(), "r");
    EVP_PKEY* key = kf ? PEM_read_PrivateKey(kf, nullptr, nullptr, nullptr) : nullptr;
    X509* cert = cf ? PEM_read_X509(cf, nullptr, nullptr, nullptr) : nullptr;
    if (kf) std::fclose(kf);
    if (cf) std::fclose(cf);
    std::vector<std::uint8_t> out;
    PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0);
    PKCS7_SIGNER_INFO* counter = PKCS7_SIGNER_INFO_new();
    if (key && cert && si && counter && PKCS7_SIGNER_INFO_set(counter, cert, key, EVP_sha256()) == 1) {
        // Its messageDigest is that of the signature value it stamps.
        std::vector<std::uint8_t> value(si->enc_digest->data, si->enc_digest->data + si->enc_digest->length);
        if (stampOther) value[0] ^= 0x01;
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int mdLength = 0;
        EVP_Digest(value.data(), value.size(), md, &mdLength, EVP_sha256(), nullptr);
        ASN1_OCTET_STRING* digest = ASN1_OCTET_STRING_new();
        ASN1_OCTET_STRING_set(digest, md, static_cast<int>(mdLength));
        PKCS7_add_signed_attribute(counter, NID_pkcs9_signingTime, V_ASN1_UTCTIME, ASN1_UTCTIME_set(nullptr, when));
        PKCS7_add_signed_attribute(counter, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, digest);
        unsigned char* der = nullptr;
        int derLength = 0;
        if (PKCS7_SIGNER_INFO_sign(counter) == 1 && (derLength = i2d_PKCS7_SIGNER_INFO(counter, &der)) > 0) {
            ASN1_STRING* seq = ASN1_STRING_new();
            ASN1_STRING_set(seq, der, derLength);
            OPENSSL_free(der);
            PKCS7_add_attribute(si, NID_pkcs9_countersignature, V_ASN1_SEQUENCE, seq);
            PKCS7_add_certificate(p7, cert);
            unsigned char* whole = nullptr;
            const int wholeLength = i2d_PKCS7(p7, &whole);
            if (wholeLength > 0) {
                out.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(tableOffset));
                const std::uint32_t entry = 8 + static_cast<std::uint32_t>(wholeLength);
                const std::uint32_t padded = (entry + 7) & ~7u;
                for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(entry >> (8 * i)));
                out.insert(out.end(), {0x00, 0x02, 0x02, 0x00});
                out.insert(out.end(), whole, whole + wholeLength);
                out.resize(tableOffset + padded);
                OPENSSL_free(whole);
                // Data directory 4's size.
                const std::uint64_t lfanew = out[0x3C] | out[0x3D] << 8;
                const std::uint64_t magic = out[lfanew + 0x18] | out[lfanew + 0x19] << 8;
                const std::uint64_t dir = lfanew + 0x18 + (magic == 0x20B ? 112 : 96) + 4 * 8;
                for (int i = 0; i < 4; ++i) out[dir + 4 + i] = static_cast<std::uint8_t>(padded >> (8 * i));
            }
        }
    }
    PKCS7_SIGNER_INFO_free(counter);
    X509_free(cert);
    EVP_PKEY_free(key);
    PKCS7_free(p7);
    return out;
}

TEST_F(Signing, APkcs9CountersignatureGivesTheSigningTime) {
    // The signer claims 2020-09-13 12:26:40; the countersignature says 2022-04-15 05:20:00.
    const auto bytes = sign(Sample(pe::Layout::Pe32Plus), "-h sha256 -time 1600000000");
    ASSERT_FALSE(bytes.empty());
    const std::uint64_t table = DecodeSignature(ImageOf(bytes)).offset;
    const auto stamped = Countersigned(bytes, table, dir_.file("tsa.key"), dir_.file("tsa.pem"), 1650000000);
    ASSERT_FALSE(stamped.empty());
    const SignatureRecord r = DecodeSignature(ImageOf(stamped));
    ASSERT_EQ(r.table, TableState::Whole);
    ASSERT_EQ(r.signatures.size(), 1u);
    const Signature& s = r.signatures[0];
    EXPECT_TRUE(s.digestMatches);
    EXPECT_TRUE(s.signatureVerifies) << s.verifyError;
    EXPECT_EQ(s.signingTime, "2020-09-13 12:26:40 UTC");
    ASSERT_TRUE(s.timestamp.has_value());
    EXPECT_EQ(s.timestamp->kind, TimestampKind::Countersignature);
    EXPECT_EQ(s.timestamp->time, "2022-04-15 05:20:00 UTC");
    EXPECT_EQ(s.timestamp->signer, "CN=Korvane TSA");
    EXPECT_EQ(s.timestamp->digestAlgorithm, "SHA256");
    EXPECT_TRUE(s.timestamp->digestMatches);
    // The time shown is the countersignature's, not the signer's claim.
    EXPECT_EQ(SigningTimeText(s), "2022-04-15 05:20:00 UTC");
    bool shown = false;
    for (const auto& f : SignatureTexts(s))
        if (f.key == "signingTime") {
            EXPECT_EQ(f.text, "2022-04-15 05:20:00 UTC");
            shown = true;
        }
    EXPECT_TRUE(shown);
    EXPECT_EQ(TimestampTexts(*s.timestamp)[0].text, "countersignature");
    // osslsigncode reads the same countersignature and time (its chain to no trusted root aside).
    const std::string v = verify(stamped);
    EXPECT_NE(v.find("Countersignatures:"), std::string::npos) << v;
    EXPECT_NE(v.find("Timestamp time: Apr 15 05:20:00 2022 GMT"), std::string::npos) << v;
    EXPECT_NE(v.find("Calculated message digest : " + Upper(DigestText(s.computedHash))), std::string::npos) << v;

    // A countersignature of another signature value stamps this one not.
    const auto other = Countersigned(bytes, table, dir_.file("tsa.key"), dir_.file("tsa.pem"), 1650000000, true);
    ASSERT_FALSE(other.empty());
    const SignatureRecord o = DecodeSignature(ImageOf(other));
    ASSERT_EQ(o.signatures.size(), 1u);
    ASSERT_TRUE(o.signatures[0].timestamp.has_value());
    EXPECT_FALSE(o.signatures[0].timestamp->digestMatches);
    EXPECT_TRUE(o.signatures[0].digestMatches);

    // Without a timestamp the signer's own time is shown.
    EXPECT_EQ(SigningTimeText(DecodeSignature(ImageOf(bytes)).signatures[0]), "2020-09-13 12:26:40 UTC");
}

TEST_F(Signing, TheChainTheFileCarries) {
    const auto bytes = sign(Sample(pe::Layout::Pe32), "-h sha256", "chain.pem", "leaf.key");
    ASSERT_FALSE(bytes.empty());
    const SignatureRecord r = DecodeSignature(ImageOf(bytes));
    ASSERT_EQ(r.signatures.size(), 1u);
    const Signature& s = r.signatures[0];
    ASSERT_EQ(s.certificates.size(), 2u);
    ASSERT_TRUE(s.signer.has_value());
    const Certificate& leaf = s.certificates[*s.signer];
    EXPECT_EQ(leaf.commonName, "Korvane Leaf");
    EXPECT_EQ(leaf.issuer, "CN=Korvane Test CA");
    EXPECT_FALSE(leaf.selfIssued);
    const Certificate& ca = s.certificates[1 - *s.signer];
    EXPECT_EQ(ca.subject, "CN=Korvane Test CA");
    EXPECT_TRUE(ca.selfIssued);
    EXPECT_TRUE(s.digestMatches && s.signatureVerifies);
    EXPECT_NE(leaf.sha256, ca.sha256);

    Limits limits;
    limits.certificates = 2;
    EXPECT_FALSE(DecodeSignature(ImageOf(bytes), limits).signatures[0].certificatesLeftOut);
    limits.certificates = 1;
    const Signature cut = DecodeSignature(ImageOf(bytes), limits).signatures[0];
    EXPECT_EQ(cut.certificates.size(), 1u);
    EXPECT_TRUE(cut.certificatesLeftOut);
    // The one described is the signer's, whichever comes first in the set.
    ASSERT_TRUE(cut.signer.has_value());
    EXPECT_EQ(cut.certificates[*cut.signer].commonName, "Korvane Leaf");
}

// A table built by hand: the image, then the table at `offset` (directory 4
// says `size`), made of `entries` (each dwLength, revision, type and bytes).
struct RawEntry {
    std::uint32_t length;
    std::vector<std::uint8_t> body;
    std::uint16_t type = kCertTypePkcsSignedData;
};
std::vector<std::uint8_t> WithTable(std::uint32_t offset, std::uint32_t size, const std::vector<RawEntry>& entries,
                                    std::optional<std::uint64_t> fileSize = std::nullopt) {
    PeBuilder pe;
    pe.addSection({".text", 0x200, 0x1000, 0x200, 0x400, 0x60000020});
    pe.dataDirectory(4, offset, size);
    std::uint64_t at = offset;
    for (const RawEntry& e : entries) {
        pe.put32(at, e.length).put16(at + 4, 0x0200).put16(at + 6, e.type).putBytes(at + 8, e.body);
        at += (std::max<std::uint64_t>(e.length, 8) + 7) & ~std::uint64_t{7};
    }
    if (fileSize) pe.fileSize(*fileSize);
    return pe.build();
}

// A table that starts where the file ends ends the hash there, with no padding;
// past the end it is as good as none.
TEST(AuthentihashPlan, ATableOffsetAtTheEndOfTheFileOrPastIt) {
    const auto bytes = Sample(pe::Layout::Pe32, 3);
    const model::Image image = ImageOf(bytes);
    const AuthentihashPlan at = PlanAuthentihash(image, bytes.size());
    EXPECT_EQ(at.end, bytes.size());
    EXPECT_EQ(at.padding, 0u);
    const AuthentihashPlan past = PlanAuthentihash(image, bytes.size() + 1);
    EXPECT_EQ(past.end, bytes.size());
    EXPECT_EQ(past.padding, 5u);
    const AuthentihashPlan inside = PlanAuthentihash(image, 0x600);
    EXPECT_EQ(inside.end, 0x600u);
    EXPECT_EQ(inside.padding, 0u);
}

TEST(SignatureTable, WhereTheTableLies) {
    const std::vector<RawEntry> one{{8, {}}};
    struct Case {
        std::uint32_t offset, size;
        std::uint64_t fileSize;
        TableState state;
    };
    for (const Case& c : {Case{0x600, 8, 0x608, TableState::Whole}, Case{0x600, 9, 0x608, TableState::Cut},
                          Case{0x608, 8, 0x608, TableState::PastEnd}, Case{0x607, 8, 0x608, TableState::Cut},
                          Case{0x3FF, 8, 0x608, TableState::InsideHeaders}, Case{0x400, 8, 0x608, TableState::Whole},
                          Case{0x10, 8, 0x608, TableState::InsideHeaders}}) {
        const auto bytes =
            WithTable(c.offset, c.size, c.offset + 8 <= c.fileSize ? one : std::vector<RawEntry>{}, c.fileSize);
        const SignatureRecord r = DecodeSignature(ImageOf(bytes));
        EXPECT_EQ(r.table, c.state) << std::hex << c.offset << " " << c.size;
        if (c.state == TableState::PastEnd || c.state == TableState::InsideHeaders) {
            EXPECT_TRUE(r.entries.empty());
        }
        EXPECT_EQ(r.aligned, c.offset % 8 == 0);
    }
    // Only a zero entry is no table: a size of 0 at an offset still names one.
    EXPECT_EQ(DecodeSignature(ImageOf(WithTable(0, 0, {}, 0x608))).table, TableState::Absent);
    EXPECT_EQ(DecodeSignature(ImageOf(WithTable(0x600, 0, {}, 0x608))).table, TableState::Whole);
}

TEST(SignatureTable, EntryLengthsAtTheirEdges) {
    struct Case {
        std::uint32_t length;
        std::uint32_t tableSize;
        EntryState state;
    };
    for (const Case& c : {Case{0, 16, EntryState::TooShort}, Case{7, 16, EntryState::TooShort},
                          Case{8, 16, EntryState::Read}, Case{16, 16, EntryState::Read},
                          Case{17, 16, EntryState::PastTable}, Case{0xFFFFFFFF, 16, EntryState::PastTable}}) {
        const auto bytes = WithTable(0x600, c.tableSize, {{c.length, std::vector<std::uint8_t>(8, 0x30)}}, 0x600 + 24);
        const SignatureRecord r = DecodeSignature(ImageOf(bytes));
        ASSERT_GE(r.entries.size(), 1u) << c.length;
        EXPECT_EQ(r.entries[0].state, c.state) << c.length;
        EXPECT_EQ(r.entries[0].length, c.length);
        if (c.state == EntryState::Read) {
            // Not DER: read as a signature that does not decode.
            ASSERT_EQ(r.signatures.size(), 1u);
            EXPECT_EQ(r.signatures[0].state, SignatureState::NotDer);
            EXPECT_EQ(VerdictText(r), kUnreadableText);
        } else {
            EXPECT_TRUE(r.signatures.empty());
        }
    }
    // A table that ends inside an entry's 8-byte header.
    const SignatureRecord cut = DecodeSignature(ImageOf(WithTable(0x600, 12, {{8, {}}, {8, {}}}, 0x620)));
    ASSERT_EQ(cut.entries.size(), 2u);
    EXPECT_EQ(cut.entries[1].state, EntryState::HeaderCut);
    // Padding up to the next 8-byte boundary, and a type that is not PKCS#7 is not decoded.
    const SignatureRecord padded = DecodeSignature(
        ImageOf(WithTable(0x600, 24, {{11, {1, 2, 3}, kCertTypeX509}, {8, {}, kCertTypeReserved1}}, 0x620)));
    ASSERT_EQ(padded.entries.size(), 2u);
    EXPECT_EQ(padded.entries[0].padding, 5u);
    EXPECT_EQ(padded.entries[1].offset, 0x610u);
    EXPECT_TRUE(padded.signatures.empty());
}

TEST(SignatureTable, ManyTinyEntriesUpToTheLimit) {
    std::vector<RawEntry> entries(300, RawEntry{8, {}, kCertTypeX509});
    const auto bytes = WithTable(0x600, 300 * 8, entries);
    Limits limits;
    limits.entries = 300;
    SignatureRecord r = DecodeSignature(ImageOf(bytes), limits);
    EXPECT_EQ(r.entries.size(), 300u);
    EXPECT_FALSE(r.entriesLeftOut);
    limits.entries = 299;
    r = DecodeSignature(ImageOf(bytes), limits);
    EXPECT_EQ(r.entries.size(), 299u);
    EXPECT_TRUE(r.entriesLeftOut);
}

// The table's and each entry's fields as the page shows them.
TEST(SignatureTable, TextsOfTheTableAndItsEntries) {
    // Two X.509 entries at an odd offset (the first padded to the file's next 8-byte boundary),
    // the limit one entry: the second left out.
    const auto bytes = WithTable(0x601, 16, {{8, {}, kCertTypeX509}, {8, {}, kCertTypeX509}}, 0x611 + 3);
    Limits limits;
    limits.entries = 1;
    const SignatureRecord r = DecodeSignature(ImageOf(bytes), limits);
    std::vector<std::string> texts;
    for (const auto& f : TableTexts(r)) texts.push_back(std::string(f.key) + "=" + f.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"offset=00000601", "size=00000010", "table=in the file", "aligned=no",
                                               "trailingBytes=00000003",
                                               "entriesLeftOut=" + std::string(kEntriesLeftOutText)}));
    ASSERT_EQ(r.entries.size(), 1u);
    texts.clear();
    for (const auto& f : EntryTexts(r.entries[0])) texts.push_back(std::string(f.key) + "=" + f.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"offset=00000601", "length=00000008", "revision=0200 (2.0)",
                                               "type=0001 WIN_CERT_TYPE_X509", "padding=00000007", "state=read"}));
    EXPECT_EQ(RevisionText(0x0100), "0100 (1.0)");
    EXPECT_EQ(RevisionText(0x0101), "0101");
    // Aligned, nothing left out: neither is said.
    texts.clear();
    for (const auto& f : TableTexts(DecodeSignature(ImageOf(WithTable(0x600, 8, {{8, {}, kCertTypeX509}}, 0x608)))))
        texts.push_back(std::string(f.key) + "=" + f.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"offset=00000600", "size=00000008", "table=in the file", "aligned=yes",
                                               "trailingBytes=00000000"}));
}

TEST(SignatureTable, DerThatIsNotASignature) {
    // 1,000 nested SEQUENCEs, and a ContentInfo of plain data.
    std::vector<std::uint8_t> deep;
    for (int i = 0; i < 1000; ++i) {
        std::vector<std::uint8_t> outer{0x30, 0x82, static_cast<std::uint8_t>(deep.size() >> 8),
                                        static_cast<std::uint8_t>(deep.size())};
        outer.insert(outer.end(), deep.begin(), deep.end());
        deep = std::move(outer);
    }
    const std::uint32_t length = static_cast<std::uint32_t>(8 + deep.size());
    SignatureRecord r = DecodeSignature(ImageOf(WithTable(0x600, (length + 7) & ~7u, {{length, deep}})));
    ASSERT_EQ(r.signatures.size(), 1u);
    EXPECT_EQ(r.signatures[0].state, SignatureState::NotDer);

    PKCS7* data = PKCS7_new();
    ASSERT_TRUE(PKCS7_set_type(data, NID_pkcs7_data));
    unsigned char* der = nullptr;
    const int n = i2d_PKCS7(data, &der);
    PKCS7_free(data);
    ASSERT_GT(n, 0);
    const std::vector<std::uint8_t> body(der, der + n);
    OPENSSL_free(der);
    r = DecodeSignature(ImageOf(WithTable(0x600, (8 + n + 7) & ~7u, {{static_cast<std::uint32_t>(8 + n), body}})));
    ASSERT_EQ(r.signatures.size(), 1u);
    EXPECT_EQ(r.signatures[0].state, SignatureState::NotSignedData);
}

TEST_F(Signing, TruncatedSignaturesAndDeepNests) {
    const auto bytes = sign(Sample(pe::Layout::Pe32));
    ASSERT_FALSE(bytes.empty());
    const SignatureRecord r = DecodeSignature(ImageOf(bytes));
    ASSERT_EQ(r.signatures.size(), 1u);
    // dwLength cut short, at every eighth byte: never outside the table, never decoded.
    for (std::uint32_t cut = 8; cut < r.entries[0].length; cut += 97) {
        auto shorter = bytes;
        for (int i = 0; i < 4; ++i) shorter[r.offset + i] = static_cast<std::uint8_t>(cut >> (8 * i));
        const SignatureRecord s = DecodeSignature(ImageOf(shorter));
        ASSERT_EQ(s.signatures.size(), 1u);
        EXPECT_NE(s.signatures[0].state, SignatureState::Decoded) << cut;
    }
    // The file cut inside the table: what lies in the file, no more.
    const std::vector<std::uint8_t> cutFile(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(r.offset + 100));
    const SignatureRecord c = DecodeSignature(ImageOf(cutFile));
    EXPECT_EQ(c.table, TableState::Cut);
    EXPECT_EQ(c.entries[0].state, EntryState::PastTable);
}

TEST_F(Signing, NestedAsDeepAsTheLimitAndNoDeeper) {
    // A signature nesting itself, level by level.
    const auto bytes = sign(Sample(pe::Layout::Pe32));
    ASSERT_FALSE(bytes.empty());
    const SignatureRecord r = DecodeSignature(ImageOf(bytes));
    std::vector<std::uint8_t> blob(bytes.begin() + static_cast<std::ptrdiff_t>(r.offset + 8),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(r.offset + r.entries[0].length));
    {
        // The DER alone, without the entry's padding.
        const unsigned char* p = blob.data();
        PKCS7_free(d2i_PKCS7(nullptr, &p, static_cast<long>(blob.size())));
        blob.resize(static_cast<std::size_t>(p - blob.data()));
    }
    std::vector<std::uint8_t> der = blob;
    constexpr int kLevels = 12;
    int nid = OBJ_txt2nid("1.3.6.1.4.1.311.2.4.1");
    if (nid == NID_undef) nid = OBJ_create("1.3.6.1.4.1.311.2.4.1", "korvaneNested", "nested signature");
    for (int level = 0; level < kLevels; ++level) {
        const unsigned char* p = blob.data();
        PKCS7* outer = d2i_PKCS7(nullptr, &p, static_cast<long>(blob.size()));
        ASSERT_NE(outer, nullptr);
        PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(outer), 0);
        ASN1_STRING* inner = ASN1_STRING_new();
        ASN1_STRING_set(inner, der.data(), static_cast<int>(der.size()));
        ASSERT_EQ(PKCS7_add_attribute(si, nid, V_ASN1_SEQUENCE, inner), 1);
        unsigned char* out = nullptr;
        const int n = i2d_PKCS7(outer, &out);
        PKCS7_free(outer);
        ASSERT_GT(n, 0);
        der.assign(out, out + n);
        OPENSSL_free(out);
    }
    auto nested = std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(r.offset));
    const std::uint32_t length = static_cast<std::uint32_t>(8 + der.size());
    for (int i = 0; i < 4; ++i) nested.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    nested.insert(nested.end(), {0x00, 0x02, 0x02, 0x00});
    nested.insert(nested.end(), der.begin(), der.end());
    nested.resize((nested.size() + 7) & ~std::size_t{7});
    const std::uint32_t size = static_cast<std::uint32_t>(nested.size() - r.offset);
    const std::uint32_t dir = 0x80 + 0x18 + 0x60 + 4 * 8 + 4;
    for (int i = 0; i < 4; ++i) nested[dir + i] = static_cast<std::uint8_t>(size >> (8 * i));

    Limits limits;
    limits.nesting = kLevels;
    SignatureRecord deep = DecodeSignature(ImageOf(nested), limits);
    EXPECT_EQ(deep.signatures.size(), static_cast<std::size_t>(kLevels + 1));
    EXPECT_FALSE(deep.signaturesLeftOut);
    EXPECT_EQ(deep.signatures.back().depth, static_cast<std::size_t>(kLevels));
    for (const Signature& s : deep.signatures) EXPECT_TRUE(s.digestMatches) << s.depth;
    limits.nesting = kLevels - 1;
    deep = DecodeSignature(ImageOf(nested), limits);
    EXPECT_EQ(deep.signatures.size(), static_cast<std::size_t>(kLevels));
    EXPECT_TRUE(deep.signaturesLeftOut);
    // The default bound stops well short of what the file nests.
    EXPECT_EQ(DecodeSignature(ImageOf(nested)).signatures.size(), kDefaultLimits.nesting + 1);
}

}  // namespace
}  // namespace korvane
