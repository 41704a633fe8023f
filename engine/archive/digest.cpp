/*
 * Implements CSha256 on Crypto++'s SHA256, held through Impl so only this file includes Crypto++;
 * Update feeds bytes, Final writes the 32-byte digest, and Sha256Of runs both on one buffer.
 */
#include "archive/digest.h"

#include <cryptopp/sha.h>

namespace pellum {

struct CSha256::Impl {
  CryptoPP::SHA256 hash;
};

CSha256::CSha256() : m_impl(std::make_unique<Impl>()) {}
CSha256::~CSha256() = default;

void CSha256::Update(const void* data, size_t size) {
  // Zero-length input is skipped, so Crypto++ never gets a call for it.
  if (size > 0) m_impl->hash.Update(static_cast<const CryptoPP::byte*>(data), size);
}

Digest CSha256::Final() {
  Digest digest{};
  static_assert(sizeof(Digest) == CryptoPP::SHA256::DIGESTSIZE);
  m_impl->hash.Final(digest.data());
  return digest;
}

Digest Sha256Of(const void* data, size_t size) {
  CSha256 hash;
  hash.Update(data, size);
  return hash.Final();
}

}  // namespace pellum
