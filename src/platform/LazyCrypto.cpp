// libcrypto's functions that the program calls, opened on first use: only restarting
// a server (its log's name), checking an update's signature and signing in to a cloud
// drive hash, verify or draw random bytes, and none of them does so at start-up.
#include "platform/LazyLibrary.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace tarnel {
namespace {

LazyLibrary& cryptoLibrary()
{
    static LazyLibrary library("libcrypto.so.3");
    return library;
}

} // namespace
} // namespace tarnel

// Each forwarder looks its function up once; without the library it answers as a
// failed call does (no context, no key, 0 for failure), which its caller reports.
#define TARNEL_CRYPTO(failed, name, ...) TARNEL_FORWARD(tarnel::cryptoLibrary(), failed, name, __VA_ARGS__)
#define TARNEL_CRYPTO_VOID(name, ...) TARNEL_FORWARD_VOID(tarnel::cryptoLibrary(), name, __VA_ARGS__)

extern "C" {

EVP_MD_CTX* EVP_MD_CTX_new() { TARNEL_CRYPTO(nullptr, EVP_MD_CTX_new); }
void EVP_MD_CTX_free(EVP_MD_CTX* ctx) { TARNEL_CRYPTO_VOID(EVP_MD_CTX_free, ctx); }
const EVP_MD* EVP_sha256() { TARNEL_CRYPTO(nullptr, EVP_sha256); }
int EVP_DigestInit_ex(EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE* impl) { TARNEL_CRYPTO(0, EVP_DigestInit_ex, ctx, type, impl); }
int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* d, size_t cnt) { TARNEL_CRYPTO(0, EVP_DigestUpdate, ctx, d, cnt); }
int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* s) { TARNEL_CRYPTO(0, EVP_DigestFinal_ex, ctx, md, s); }
EVP_PKEY* EVP_PKEY_new_raw_public_key(int type, ENGINE* e, const unsigned char* pub, size_t len)
{
    TARNEL_CRYPTO(nullptr, EVP_PKEY_new_raw_public_key, type, e, pub, len);
}
void EVP_PKEY_free(EVP_PKEY* pkey) { TARNEL_CRYPTO_VOID(EVP_PKEY_free, pkey); }
int EVP_DigestVerifyInit(EVP_MD_CTX* ctx, EVP_PKEY_CTX** pctx, const EVP_MD* type, ENGINE* e, EVP_PKEY* pkey)
{
    TARNEL_CRYPTO(0, EVP_DigestVerifyInit, ctx, pctx, type, e, pkey);
}
int EVP_DigestVerify(EVP_MD_CTX* ctx, const unsigned char* sigret, size_t siglen, const unsigned char* tbs, size_t tbslen)
{
    TARNEL_CRYPTO(0, EVP_DigestVerify, ctx, sigret, siglen, tbs, tbslen);
}
// 0 characters written: the encoded text comes out empty rather than at a negative length.
int EVP_EncodeBlock(unsigned char* t, const unsigned char* f, int n) { TARNEL_CRYPTO(0, EVP_EncodeBlock, t, f, n); }
int RAND_bytes(unsigned char* buf, int num) { TARNEL_CRYPTO(0, RAND_bytes, buf, num); }

} // extern "C"
