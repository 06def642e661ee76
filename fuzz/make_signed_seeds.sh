#!/usr/bin/env bash
# Writes the fuzzer's signed seeds into fuzz/corpus: images of the corpus
# signed by osslsigncode with keys made here and thrown away, in the shapes
# real signed files have (one signature with an RFC 3161 timestamp, a
# nested second signature, a chain of two certificates in a PE32+ image).
# Run by hand, after korvane_make_corpus, when the seeds' shapes change.
#   bash fuzz/make_signed_seeds.sh
set -euo pipefail
cd "$(dirname "$0")/corpus"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
key() {  # NAME SUBJECT [EXTENSION...]
    local name=$1 subject=$2
    shift 2
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/$name.key" -out "$work/$name.pem" -days 3650 \
        -subj "$subject" "$@" 2>/dev/null
}
key signer '/CN=Korvane Seed Signer' -addext extendedKeyUsage=codeSigning
key tsa '/CN=Korvane Seed TSA' -addext extendedKeyUsage=critical,timeStamping
key ca '/CN=Korvane Seed CA' -addext basicConstraints=critical,CA:TRUE
openssl req -newkey rsa:2048 -nodes -keyout "$work/leaf.key" -out "$work/leaf.csr" -subj '/CN=Korvane Seed Leaf' 2>/dev/null
printf 'extendedKeyUsage=codeSigning\n' >"$work/leaf.ext"
openssl x509 -req -in "$work/leaf.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -days 3650 \
    -extfile "$work/leaf.ext" -out "$work/leaf.pem" 2>/dev/null
cat "$work/leaf.pem" "$work/ca.pem" >"$work/chain.pem"
sign() {  # IN OUT CERTS KEY OPTION...
    local in=$1 out=$2 certs=$3 key=$4
    shift 4
    rm -f "$out"
    osslsigncode sign -certs "$certs" -key "$key" "$@" -in "$in" -out "$out" >/dev/null
}
sign sample.exe signed.exe "$work/signer.pem" "$work/signer.key" -h sha256 \
    -TSA-certs "$work/tsa.pem" -TSA-key "$work/tsa.key" -TSA-time 1700000000
sign signed.exe signed_nested.exe "$work/signer.pem" "$work/signer.key" -nest -h sha1
sign sample64.exe signed_chain64.exe "$work/chain.pem" "$work/leaf.key" -h sha256
ls -l signed.exe signed_nested.exe signed_chain64.exe
