// libcrypto, loaded the first time a digest or a signature asks for it.
//
// Debian's libcrypto is bound at load (BIND_NOW): linked as a library it
// costs every process a million instructions of symbol lookups at start,
// korvane-dump's most common run and the viewer's start alike, though most
// runs never hash a byte. So nothing links it: each function the digests and
// the signature decoder call is defined here under libcrypto's own name and
// prototype, and goes to libcrypto's on its first call. The definitions are
// hidden: they stand for libcrypto inside Korvane only, never for another
// library of the process.

// The C library's headers first, so that only libcrypto's own declarations
// are made hidden below.
#include <dlfcn.h>
#include <inttypes.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#pragma GCC visibility push(hidden)
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/safestack.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#pragma GCC visibility pop

namespace korvane::platform {
namespace {

// The package depends on libssl3, whose libcrypto this is: without it the
// installation is broken, and there is nothing to hash with.
void* Libcrypto() {
    static void* const handle = [] {
        void* h = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            std::fprintf(stderr, "korvane: cannot load libcrypto.so.3: %s\n", ::dlerror());
            std::abort();
        }
        return h;
    }();
    return handle;
}

template <class Function>
Function Symbol(const char* name) {
    void* found = ::dlsym(Libcrypto(), name);
    if (!found) {
        std::fprintf(stderr, "korvane: libcrypto.so.3 has no %s\n", name);
        std::abort();
    }
    Function function;
    static_assert(sizeof function == sizeof found);
    std::memcpy(&function, &found, sizeof function);
    return function;
}

}  // namespace
}  // namespace korvane::platform

// libcrypto's function of this name, found once.
#define KORVANE_CALL(name)                                                        \
    static const auto call = korvane::platform::Symbol<decltype(&::name)>(#name); \
    return call

#pragma GCC visibility push(hidden)

BIGNUM* ASN1_INTEGER_to_BN(const ASN1_INTEGER* ai, BIGNUM* bn) { KORVANE_CALL(ASN1_INTEGER_to_BN)(ai, bn); }

void ASN1_OBJECT_free(ASN1_OBJECT* a) { KORVANE_CALL(ASN1_OBJECT_free)(a); }

const unsigned char* ASN1_STRING_get0_data(const ASN1_STRING* x) { KORVANE_CALL(ASN1_STRING_get0_data)(x); }

int ASN1_STRING_length(const ASN1_STRING* x) { KORVANE_CALL(ASN1_STRING_length)(x); }

int ASN1_STRING_to_UTF8(unsigned char** out, const ASN1_STRING* in) { KORVANE_CALL(ASN1_STRING_to_UTF8)(out, in); }

int ASN1_TIME_to_tm(const ASN1_TIME* s, struct tm* tm) { KORVANE_CALL(ASN1_TIME_to_tm)(s, tm); }

void ASN1_TYPE_free(ASN1_TYPE* a) { KORVANE_CALL(ASN1_TYPE_free)(a); }

int ASN1_get_object(const unsigned char** pp, long* plength, int* ptag, int* pclass, long omax) {
    KORVANE_CALL(ASN1_get_object)(pp, plength, ptag, pclass, omax);
}

long BIO_ctrl(BIO* bp, int cmd, long larg, void* parg) { KORVANE_CALL(BIO_ctrl)(bp, cmd, larg, parg); }

const BIO_METHOD* BIO_f_buffer(void) { KORVANE_CALL(BIO_f_buffer)(); }

int BIO_free(BIO* a) { KORVANE_CALL(BIO_free)(a); }

void BIO_free_all(BIO* a) { KORVANE_CALL(BIO_free_all)(a); }

BIO* BIO_new(const BIO_METHOD* type) { KORVANE_CALL(BIO_new)(type); }

BIO* BIO_new_mem_buf(const void* buf, int len) { KORVANE_CALL(BIO_new_mem_buf)(buf, len); }

BIO* BIO_push(BIO* b, BIO* append) { KORVANE_CALL(BIO_push)(b, append); }

const BIO_METHOD* BIO_s_mem(void) { KORVANE_CALL(BIO_s_mem)(); }

char* BN_bn2hex(const BIGNUM* a) { KORVANE_CALL(BN_bn2hex)(a); }

void BN_free(BIGNUM* a) { KORVANE_CALL(BN_free)(a); }

void CRYPTO_free(void* ptr, const char* file, int line) { KORVANE_CALL(CRYPTO_free)(ptr, file, line); }

void ERR_clear_error(void) { KORVANE_CALL(ERR_clear_error)(); }

unsigned long ERR_peek_last_error(void) { KORVANE_CALL(ERR_peek_last_error)(); }

const char* ERR_reason_error_string(unsigned long e) { KORVANE_CALL(ERR_reason_error_string)(e); }

int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* s) {
    KORVANE_CALL(EVP_DigestFinal_ex)(ctx, md, s);
}

int EVP_DigestInit_ex(EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE* impl) {
    KORVANE_CALL(EVP_DigestInit_ex)(ctx, type, impl);
}

int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* d, size_t cnt) { KORVANE_CALL(EVP_DigestUpdate)(ctx, d, cnt); }

void EVP_MD_CTX_free(EVP_MD_CTX* ctx) { KORVANE_CALL(EVP_MD_CTX_free)(ctx); }

EVP_MD_CTX* EVP_MD_CTX_new(void) { KORVANE_CALL(EVP_MD_CTX_new)(); }

const char* EVP_PKEY_get0_type_name(const EVP_PKEY* key) { KORVANE_CALL(EVP_PKEY_get0_type_name)(key); }

int EVP_PKEY_get_bits(const EVP_PKEY* pkey) { KORVANE_CALL(EVP_PKEY_get_bits)(pkey); }

int EVP_PKEY_get_group_name(const EVP_PKEY* pkey, char* name, size_t name_sz, size_t* gname_len) {
    KORVANE_CALL(EVP_PKEY_get_group_name)(pkey, name, name_sz, gname_len);
}

const EVP_MD* EVP_get_digestbyname(const char* name) { KORVANE_CALL(EVP_get_digestbyname)(name); }

const EVP_MD* EVP_md5(void) { KORVANE_CALL(EVP_md5)(); }

const EVP_MD* EVP_sha1(void) { KORVANE_CALL(EVP_sha1)(); }

const EVP_MD* EVP_sha256(void) { KORVANE_CALL(EVP_sha256)(); }

int OBJ_cmp(const ASN1_OBJECT* a, const ASN1_OBJECT* b) { KORVANE_CALL(OBJ_cmp)(a, b); }

const char* OBJ_nid2ln(int n) { KORVANE_CALL(OBJ_nid2ln)(n); }

const char* OBJ_nid2sn(int n) { KORVANE_CALL(OBJ_nid2sn)(n); }

int OBJ_obj2nid(const ASN1_OBJECT* o) { KORVANE_CALL(OBJ_obj2nid)(o); }

int OBJ_obj2txt(char* buf, int buf_len, const ASN1_OBJECT* a, int no_name) {
    KORVANE_CALL(OBJ_obj2txt)(buf, buf_len, a, no_name);
}

ASN1_OBJECT* OBJ_txt2obj(const char* s, int no_name) { KORVANE_CALL(OBJ_txt2obj)(s, no_name); }

int OPENSSL_sk_num(const OPENSSL_STACK* a0) { KORVANE_CALL(OPENSSL_sk_num)(a0); }

void OPENSSL_sk_pop_free(OPENSSL_STACK* st, void (*func)(void*)) { KORVANE_CALL(OPENSSL_sk_pop_free)(st, func); }

void* OPENSSL_sk_value(const OPENSSL_STACK* a0, int a1) { KORVANE_CALL(OPENSSL_sk_value)(a0, a1); }

void PKCS7_SIGNER_INFO_free(PKCS7_SIGNER_INFO* a) { KORVANE_CALL(PKCS7_SIGNER_INFO_free)(a); }

void PKCS7_free(PKCS7* a) { KORVANE_CALL(PKCS7_free)(a); }

ASN1_TYPE* PKCS7_get_signed_attribute(const PKCS7_SIGNER_INFO* si, int nid) {
    KORVANE_CALL(PKCS7_get_signed_attribute)(si, nid);
}

struct stack_st_PKCS7_SIGNER_INFO* PKCS7_get_signer_info(PKCS7* p7) {
    KORVANE_CALL(PKCS7_get_signer_info)(p7);
}

int PKCS7_verify(PKCS7* p7, struct stack_st_X509* certs, X509_STORE* store, BIO* indata, BIO* out, int flags) {
    KORVANE_CALL(PKCS7_verify)(p7, certs, store, indata, out, flags);
}

X509_ALGOR* TS_MSG_IMPRINT_get_algo(TS_MSG_IMPRINT* a) { KORVANE_CALL(TS_MSG_IMPRINT_get_algo)(a); }

ASN1_OCTET_STRING* TS_MSG_IMPRINT_get_msg(TS_MSG_IMPRINT* a) { KORVANE_CALL(TS_MSG_IMPRINT_get_msg)(a); }

void TS_TST_INFO_free(TS_TST_INFO* a) { KORVANE_CALL(TS_TST_INFO_free)(a); }

TS_MSG_IMPRINT* TS_TST_INFO_get_msg_imprint(TS_TST_INFO* a) { KORVANE_CALL(TS_TST_INFO_get_msg_imprint)(a); }

const ASN1_GENERALIZEDTIME* TS_TST_INFO_get_time(const TS_TST_INFO* a) { KORVANE_CALL(TS_TST_INFO_get_time)(a); }

void X509_ALGOR_get0(const ASN1_OBJECT** paobj, int* pptype, const void** ppval, const X509_ALGOR* algor) {
    KORVANE_CALL(X509_ALGOR_get0)(paobj, pptype, ppval, algor);
}

int X509_ATTRIBUTE_count(const X509_ATTRIBUTE* attr) { KORVANE_CALL(X509_ATTRIBUTE_count)(attr); }

ASN1_OBJECT* X509_ATTRIBUTE_get0_object(X509_ATTRIBUTE* attr) { KORVANE_CALL(X509_ATTRIBUTE_get0_object)(attr); }

ASN1_TYPE* X509_ATTRIBUTE_get0_type(X509_ATTRIBUTE* attr, int idx) {
    KORVANE_CALL(X509_ATTRIBUTE_get0_type)(attr, idx);
}

ASN1_STRING* X509_NAME_ENTRY_get_data(const X509_NAME_ENTRY* ne) { KORVANE_CALL(X509_NAME_ENTRY_get_data)(ne); }

int X509_NAME_cmp(const X509_NAME* a, const X509_NAME* b) { KORVANE_CALL(X509_NAME_cmp)(a, b); }

X509_NAME_ENTRY* X509_NAME_get_entry(const X509_NAME* name, int loc) { KORVANE_CALL(X509_NAME_get_entry)(name, loc); }

int X509_NAME_get_index_by_NID(const X509_NAME* name, int nid, int lastpos) {
    KORVANE_CALL(X509_NAME_get_index_by_NID)(name, nid, lastpos);
}

int X509_NAME_print_ex(BIO* out, const X509_NAME* nm, int indent, unsigned long flags) {
    KORVANE_CALL(X509_NAME_print_ex)(out, nm, indent, flags);
}

void X509_SIG_free(X509_SIG* a) { KORVANE_CALL(X509_SIG_free)(a); }

void X509_SIG_get0(const X509_SIG* sig, const X509_ALGOR** palg, const ASN1_OCTET_STRING** pdigest) {
    KORVANE_CALL(X509_SIG_get0)(sig, palg, pdigest);
}

X509* X509_find_by_issuer_and_serial(struct stack_st_X509* sk, const X509_NAME* name, const ASN1_INTEGER* serial) {
    KORVANE_CALL(X509_find_by_issuer_and_serial)(sk, name, serial);
}

const ASN1_TIME* X509_get0_notAfter(const X509* x) { KORVANE_CALL(X509_get0_notAfter)(x); }

const ASN1_TIME* X509_get0_notBefore(const X509* x) { KORVANE_CALL(X509_get0_notBefore)(x); }

EVP_PKEY* X509_get0_pubkey(const X509* x) { KORVANE_CALL(X509_get0_pubkey)(x); }

const ASN1_INTEGER* X509_get0_serialNumber(const X509* x) { KORVANE_CALL(X509_get0_serialNumber)(x); }

const X509_ALGOR* X509_get0_tbs_sigalg(const X509* x) { KORVANE_CALL(X509_get0_tbs_sigalg)(x); }

X509_NAME* X509_get_issuer_name(const X509* a) { KORVANE_CALL(X509_get_issuer_name)(a); }

int X509_get_signature_nid(const X509* x) { KORVANE_CALL(X509_get_signature_nid)(x); }

X509_NAME* X509_get_subject_name(const X509* a) { KORVANE_CALL(X509_get_subject_name)(a); }

X509_ATTRIBUTE* X509at_get_attr(const struct stack_st_X509_ATTRIBUTE* x, int loc) {
    KORVANE_CALL(X509at_get_attr)(x, loc);
}

int X509at_get_attr_count(const struct stack_st_X509_ATTRIBUTE* x) { KORVANE_CALL(X509at_get_attr_count)(x); }

ASN1_SEQUENCE_ANY* d2i_ASN1_SEQUENCE_ANY(ASN1_SEQUENCE_ANY** a, const unsigned char** in, long len) {
    KORVANE_CALL(d2i_ASN1_SEQUENCE_ANY)(a, in, len);
}

PKCS7* d2i_PKCS7(PKCS7** a, const unsigned char** in, long len) { KORVANE_CALL(d2i_PKCS7)(a, in, len); }

PKCS7_SIGNER_INFO* d2i_PKCS7_SIGNER_INFO(PKCS7_SIGNER_INFO** a, const unsigned char** in, long len) {
    KORVANE_CALL(d2i_PKCS7_SIGNER_INFO)(a, in, len);
}

TS_TST_INFO* d2i_TS_TST_INFO(TS_TST_INFO** a, const unsigned char** in, long len) {
    KORVANE_CALL(d2i_TS_TST_INFO)(a, in, len);
}

X509_SIG* d2i_X509_SIG(X509_SIG** a, const unsigned char** in, long len) { KORVANE_CALL(d2i_X509_SIG)(a, in, len); }

int i2d_X509(const X509* a, unsigned char** out) { KORVANE_CALL(i2d_X509)(a, out); }

#pragma GCC visibility pop
