/*
 * Wraps an OpenSSL EVP MD5 context held behind an untyped pointer. The constructor creates the
 * context and sets it to MD5, Add feeds it bytes, Digest finalises it, and the destructor frees
 * it. AppendMd5Samples lays decoded samples out as the bytes the MD5 is fed.
 */
#include "FlacMd5.h"

#include <openssl/evp.h>

#include "TarvelError.h"

namespace tarvel {

FlacMd5::FlacMd5() : context_(EVP_MD_CTX_new()) {
  // A context that cannot be made or set to MD5 is freed before the throw, because no destructor
  // runs for an object whose constructor throws.
  if (context_ == nullptr || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_md5(), nullptr) != 1) {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
    throw TarvelError(OutOfMemoryMessage);
  }
}

FlacMd5::~FlacMd5() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void FlacMd5::Add(const std::uint8_t* bytes, std::size_t size) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), bytes, size);
}

std::array<std::uint8_t, 16> FlacMd5::Digest() {
  std::array<std::uint8_t, 16> digest{};
  unsigned size = 0;
  // Finalising ends the running digest, so this is taken once, after the last Add.
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest.data(), &size);
  return digest;
}

void AppendMd5Samples(const std::int32_t* samples, std::size_t count, std::uint32_t bitsPerSample,
                      std::vector<std::uint8_t>& out) {
  // Whole bytes per sample, rounded up: 16 bits take 2, while 20 and 24 bits both take 3.
  std::size_t width = (bitsPerSample + 7) / 8;
  std::size_t at = out.size();
  out.resize(at + count * width);
  std::uint8_t* bytes = out.data() + at;
  for (std::size_t i = 0; i < count; ++i) {
    // The cast keeps the two's-complement bits, so a negative sample yields its sign-extended low
    // bytes: -1 at 24 bits becomes FF FF FF.
    auto value = static_cast<std::uint32_t>(samples[i]);
    for (std::size_t b = 0; b < width; ++b)
      bytes[i * width + b] = static_cast<std::uint8_t>(value >> (8 * b));
  }
}

}  // namespace tarvel
