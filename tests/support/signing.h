#pragma once
// An image signed in the test itself: a key and a self-signed code-signing
// certificate made by openssl, the signature by osslsigncode (SHA-256).

#include <cstdlib>
#include <string>
#include <vector>

#include "support/pe_builder.h"

namespace korvane::test {

// `bytes` signed by a certificate whose subject is "CN=<commonName>", made
// in `dir`; empty where openssl or osslsigncode is missing or fails.
// With `extraCertificates`, as many more self-signed certificates (CN=Extra
// 1, 2, ...) are carried in the signature beside the signer's.
inline std::vector<std::uint8_t> SignSelfSigned(const TempDir& dir, const std::vector<std::uint8_t>& bytes,
                                                const std::string& commonName, int extraCertificates = 0) {
    const auto shell = [](const std::string& c) { return std::system(("(" + c + ") >/dev/null 2>&1").c_str()) == 0; };
    if (!shell("command -v openssl") || !shell("command -v osslsigncode")) return {};
    const std::string d = dir.path();
    if (!shell("cd " + d +
               " && openssl req -x509 -newkey rsa:2048 -nodes -keyout sign.key -out sign.pem -days 30"
               " -subj '/CN=" +
               commonName + "' -addext extendedKeyUsage=codeSigning"))
        return {};
    std::string certs = "sign.pem";
    if (extraCertificates > 0) {
        // The signer's key reused: only the certificates' number matters.
        if (!shell("cd " + d + " && rm -f extra.pem && for i in $(seq 1 " + std::to_string(extraCertificates) +
                   "); do openssl req -x509 -key sign.key -subj \"/CN=Extra $i\" -set_serial $i -days 30"
                   " >>extra.pem || exit 1; done"))
            return {};
        certs += " -ac extra.pem";
    }
    const std::string in = dir.write("to-sign.exe", bytes), out = dir.file("signed-out.exe");
    std::remove(out.c_str());
    if (!shell("cd " + d + " && osslsigncode sign -certs " + certs + " -key sign.key -h sha256 -in " + in + " -out " +
               out))
        return {};
    return ReadFileBytes(out);
}

}  // namespace korvane::test
