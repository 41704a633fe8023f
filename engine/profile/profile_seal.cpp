/*
 * Writes and checks the SHA-256 seal beside a profile file. The digest of the replaced profile is
 * kept as a note, so the old and new bytes both pass while the file is being replaced.
 */
#include "profile/profile_seal.h"

#include "archive/digest.h"
#include "atomic_file.h"

namespace pellum {
namespace {

// The note key under which the replaced profile's digest is stored as hex.
constexpr char kPreviousNote[] = "previous-sha256";

// The digest of the profile now on disk when its seal vouches for it.
bool SoundDigestOnDisk(const WString& path, Digest& digest) {
  // True only when the file opens, its seal is Sound, and its digest matches the seal's digest or
  // the previous note. The digest is used only then.
  platform::CFile file;
  if (!file.Open(path, platform::Access::Read, platform::Disposition::OpenExisting, platform::Share::ReadWrite))
    return false;
  WString why;
  CSeal seal;
  if (ReadSeal(path, seal, why) != SealVerdict::Sound) return false;
  const int64_t length = file.Length();
  if (length < 0 || !DigestOfRange(file, 0, static_cast<uint64_t>(length), digest)) return false;
  Digest previous{};
  return digest == seal.digest || (ParseHexDigest(seal.Note(kPreviousNote), previous) && digest == previous);
}

}  // namespace

bool WriteProfileSeal(const WString& path, const std::string& bytes, platform::FileError& error) {
  CSeal seal;
  seal.digest = Sha256Of(bytes.data(), bytes.size());
  seal.fileName = FileNameOf(path);
  Digest current{};
  // A previous note is added only for a vouched-for profile whose bytes differ from the new ones,
  // so rewriting identical bytes keeps one digest.
  if (SoundDigestOnDisk(path, current) && current != seal.digest)
    seal.notes.emplace_back(kPreviousNote, HexOf(current));
  return WriteSeal(path, seal, error);
}

SealVerdict CheckProfileSeal(const platform::CFile& file, const WString& path, WString& why) {
  CSeal seal;
  const SealVerdict verdict = ReadSeal(path, seal, why);
  // Any verdict but Sound, such as one for an absent seal, is passed on unchanged.
  if (verdict != SealVerdict::Sound) return verdict;
  const int64_t length = file.Length();
  Digest actual{}, previous{};
  if (length < 0 || !DigestOfRange(file, 0, static_cast<uint64_t>(length), actual)) {
    why = u"it cannot be read to the end.";
    return SealVerdict::Damaged;
  }
  if (actual == seal.digest || (ParseHexDigest(seal.Note(kPreviousNote), previous) && actual == previous))
    return SealVerdict::Sound;
  why = u"it does not match its seal " + SealPathOf(path) + u".";
  return SealVerdict::Damaged;
}

void DeleteProfileSeal(const WString& path) { platform::DeleteFile(SealPathOf(path)); }

}  // namespace pellum
