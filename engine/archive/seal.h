// Seals: a small text file "<file>.sha256" beside a finished set file (and
// beside a profile file), in the format `sha256sum -c` reads, so anyone can
// check the file without Tarnwell:
//
//   <64 hex digits of the SHA-256 of the whole file>  <file name>
//   # tarnwell-tail-sha256 <64 hex digits> <byte count>
//
// Lines starting with "#" are comments to sha256sum; the engine reads its own
// notes from them. A set's tail note is the digest of its last <byte count>
// bytes (entry table and trailer), so a reader can check the table cheaply
// before it trusts it. docs/archive-format.md describes the format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../platform/platform.h"
#include "archive_format.h"
#include "background_digest.h"
#include "digest.h"

namespace pellum {

// What a seal file says.
struct CSeal {
  Digest digest{};  // of the whole file
  WString fileName;  // as the sha256sum line names it
  // "# tarnwell-<key> <value>" notes, in file order.
  std::vector<std::pair<std::string, std::string>> notes;

  // The value of a note; empty when there is none.
  std::string Note(const std::string& key) const;
};

// The numbers are those of PellumSetReport::seal.
enum class SealVerdict { Unsealed = 0, Sound = 1, Damaged = 2 };

// file path + ".sha256".
WString SealPathOf(const WString& path);
std::string HexOf(const Digest& digest);
bool ParseHexDigest(const std::string& hex, Digest& digest);

// The tail note of a set's seal: the digest of the set's last `bytes` bytes
// (entry table and trailer). False when the seal has no well-formed one.
bool TailOf(const CSeal& seal, Digest& digest, uint64_t& bytes);

// The seal's text, and back. Parsing fails for a text without exactly one
// well-formed sha256sum line.
std::string FormatSeal(const CSeal& seal);
bool ParseSeal(const std::string& text, CSeal& seal);

// Reads the seal beside path: Unsealed when there is none, Damaged (why
// filled) when it cannot be read or parsed, Sound when seal is filled.
SealVerdict ReadSeal(const WString& path, CSeal& seal, WString& why);
// Writes the seal beside path atomically; error names the seal on failure.
bool WriteSeal(const WString& path, const CSeal& seal, platform::FileError& error);

// Hashes bytes [from, end of file) of an open file, a bounded buffer at a
// time (positioned reads: the file position does not move). False when the
// file cannot be read.
bool DigestOfRange(const platform::CFile& file, uint64_t from, uint64_t length, Digest& digest);

// Seals a finished set file: the whole file, and its entry table and trailer
// (from tableOffset to the end). False with error filled when the set cannot
// be read back or the seal cannot be written.
bool WriteSetSeal(const WString& setPath, uint64_t tableOffset, platform::FileError& error);

// A set's seal taken from the bytes as they are written (a write tap on the
// set file from its creation on), so finishing a set does not read it back.
// MarkTail is called where the entry table begins. Sound only while every
// byte of the file went through the tap in order. The bytes are hashed on a
// thread of the seal's own, beside the run's thread that writes them, and
// from the mark on the tail digest on a second one (CBackgroundDigest).
class CRunningSeal : public platform::CWriteTap {
 public:
  void Written(const void* data, size_t size) override;
  void Moved() override { m_sound = false; }
  void MarkTail();
  // The seal of a file of `length` bytes whose table begins at tableOffset;
  // false when the bytes seen are not that file (then read it back).
  bool SealOf(const WString& setPath, uint64_t tableOffset, uint64_t length, CSeal& seal);

 private:
  CBackgroundDigest m_digest;
  uint64_t m_bytes = 0;
  uint64_t m_tailFrom = 0;
  bool m_tailMarked = false;
  bool m_sound = true;
};

// Seals a finished set file from a running seal, reading the file back only
// when the running seal does not describe it. False with error filled when
// the set cannot be read back or the seal cannot be written.
bool WriteSetSeal(const WString& setPath, uint64_t tableOffset, uint64_t length, CRunningSeal& running,
                  platform::FileError& error);

// Checks the entry table and trailer of an open set file against its seal
// (cheap: only the tail is read). why says what is wrong when Damaged.
SealVerdict CheckSetTail(const platform::CFile& archive, const WString& setPath, WString& why);
// Checks the whole set file against its seal. why says what is wrong when Damaged.
SealVerdict CheckSetWhole(const WString& setPath, WString& why);

}  // namespace pellum
