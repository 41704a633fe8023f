// SHA-256 of a byte stream, fed piece by piece (Crypto++ underneath).
#pragma once

#include <cstddef>
#include <memory>

#include "archive_format.h"

namespace pellum {

class CSha256 {
 public:
  CSha256();
  ~CSha256();
  CSha256(const CSha256&) = delete;
  CSha256& operator=(const CSha256&) = delete;

  void Update(const void* data, size_t size);
  // The digest of everything fed so far; the object starts afresh afterwards.
  Digest Final();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// Digest of one buffer.
Digest Sha256Of(const void* data, size_t size);

}  // namespace pellum
