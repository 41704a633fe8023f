/*
 * Keeps a profile's offsite copy in step with its local backup files through rclone, and fetches
 * sets back from it. An upload pass walks the wanted files and compares each with one remote
 * listing, by size and, when a check is asked for, by remote hash. It uploads what is absent or
 * differs, then hashes the upload again to compare it with the digest expected locally. Each
 * outcome goes to the report callback; the pass returns the count of problem outcomes, or -1 when
 * rclone itself fails. A fetch downloads to a scratch name and checks it against the remote seal
 * before renaming it into place.
 */
#include "offsite/offsite_copy.h"

#include <map>

#include "archive/seal.h"
#include "archive/set_writer.h"
#include "atomic_file.h"
#include "messages.h"
#include "profile/profile_copy.h"
#include "scratch_name.h"

namespace pellum {
namespace {

constexpr char16_t kSealExtension[] = u".sha256";
// Note key under which a seal keeps the digest of the file's earlier contents.
constexpr char kPreviousNote[] = "previous-sha256";
// A regular file, read and write for its owner only (rclone creates files
// with the umask's permissions).
constexpr uint32_t kOwnerOnlyFile = (0100600u << 16) | platform::kAttrArchive;

// Hashes the whole file from offset 0. A failed open or a negative length gives false.
bool DigestOfFile(const WString& path, Digest& digest) {
  platform::CFile file;
  if (!file.Open(path, platform::Access::Read, platform::Disposition::OpenExisting, platform::Share::ReadWrite))
    return false;
  const int64_t length = file.Length();
  return length >= 0 && DigestOfRange(file, 0, static_cast<uint64_t>(length), digest);
}

// A digest a seal accepts: its own, or the one its note keeps of the file
// before (a profile copy whose seal went up first).
bool SealAccepts(const CSeal& seal, const Digest& digest) {
  Digest previous{};
  // When the note does not parse as a hex digest, only the seal's own digest can match.
  return digest == seal.digest || (ParseHexDigest(seal.Note(kPreviousNote), previous) && digest == previous);
}

WString DamagedText(const WString& name, const WString& why) {
  // For example, "Error R53:A file of the offsite copy does not match its seal.
  // Docs_full_c1_s1.twa does not match its seal."
  return MessageText(IDS_R53_OFFSITE_DAMAGED) + u" " + name + u" " + why;
}

// One file the offsite copy is to hold.
struct CWanted {
  WString localPath;
  // Bare file name, which is also the key in the remote size and hash maps.
  WString name;
  bool isSet = false;   // checked against its seal
  bool isCopy = false;  // the profile copy or its seal, rewritten by every backup
};

std::vector<CWanted> WantedFiles(const CBackupProfile& profile) {
  std::vector<CWanted> wanted;
  for (const VersionChain& chain : profile.versionChains) {
    for (const WString& set : chain) {
      // Only sets get isSet, so seals are checked against their own digest.
      wanted.push_back({set, FileNameOf(set), true, false});
      wanted.push_back({SealPathOf(set), FileNameOf(set) + kSealExtension, false, false});
    }
  }
  // The seal before the copy: a copy left behind by a broken upload still
  // matches the new seal's note of the copy before.
  const WString copy = ProfileCopyPath(profile);
  wanted.push_back({SealPathOf(copy), FileNameOf(copy) + kSealExtension, false, true});
  wanted.push_back({copy, FileNameOf(copy), false, true});
  return wanted;
}

// The digest a local file must have offsite: a set's seal, else its own.
bool LocalDigest(const CWanted& file, Digest& digest, WString& why) {
  // A set's digest comes from its seal, so the offsite copy is held to what the backup recorded,
  // not to what the disk now holds.
  if (file.isSet) {
    CSeal seal;
    const SealVerdict verdict = ReadSeal(file.localPath, seal, why);
    if (verdict == SealVerdict::Sound) {
      digest = seal.digest;
      return true;
    }
    // A damaged seal stops here, with why filled by ReadSeal; any other verdict falls back to
    // hashing the file.
    if (verdict == SealVerdict::Damaged) return false;
  }
  if (DigestOfFile(file.localPath, digest)) return true;
  why = u"cannot be read in " + FolderOf(file.localPath) + u".";
  return false;
}

// The seal the copy keeps for name; false when it has none or it cannot be read.
bool RemoteSeal(CRclone& rclone, const WString& name, CSeal& seal) {
  std::string text;
  WString ignored;
  // The reason text is discarded: a missing or unreadable remote seal just gives false.
  return rclone.ReadSmallFile(name + kSealExtension, text, ignored) && ParseSeal(text, seal);
}

}  // namespace

int32_t UploadToOffsite(const CBackupProfile& profile, CRclone& rclone, OffsiteSync how, const OffsiteReport& report,
                        WString& errorText) {
  std::map<WString, uint64_t> remote;
  if (!rclone.ListFiles(remote, errorText)) return -1;
  std::map<WString, Digest> remoteDigests;
  const bool check = how.check;
  // Hashes every remote file in one call, selected by an empty name, and skips this when the copy
  // is empty.
  if (check && !remote.empty() && !rclone.HashFiles(WString(), remoteDigests, errorText)) return -1;
  int32_t problems = 0;
  // Every outcome except Sound and Uploaded counts as a problem; report may be empty.
  const auto tell = [&](const WString& name, OffsiteState state, const WString& text) {
    if (state != OffsiteState::Sound && state != OffsiteState::Uploaded) ++problems;
    if (report) report(OffsiteFile{name, state, text});
  };
  for (const CWanted& file : WantedFiles(profile)) {
    const auto there = remote.find(file.name);
    platform::FindData local;
    if (!platform::FindPath(file.localPath, local, platform::LinkMode::NoFollow)) {
      if (there == remote.end()) {
        // A profile copy absent on both sides is not reported; sets and seals are.
        if (!file.isCopy) tell(file.name, OffsiteState::Missing, u"It is neither in the destination nor offsite.");
        continue;
      }
      CSeal seal;
      const auto digest = remoteDigests.find(file.name);
      // With no local file, the remote one counts as Sound unless a check finds a readable remote
      // seal that rejects its hash.
      if (check && file.isSet && digest != remoteDigests.end() && RemoteSeal(rclone, file.name, seal) &&
          !SealAccepts(seal, digest->second)) {
        tell(file.name, OffsiteState::Damaged, DamagedText(file.name, u"does not match its seal, and the destination has no copy of it."));
      } else {
        tell(file.name, OffsiteState::Sound, WString());
      }
      continue;
    }
    Digest expected{};
    WString why;
    const bool localSound = LocalDigest(file, expected, why);
    // Upload when the profile copy is to be rewritten, the file is absent remotely, or the sizes
    // differ. For example, a local 4096-byte set stored remotely as 4000 bytes is uploaded without
    // hashing.
    bool upload = (file.isCopy && how.copyRewritten) || there == remote.end() || there->second != local.size;
    if (!upload && check) {
      const auto digest = remoteDigests.find(file.name);
      // A missing remote hash counts as damage; a differing hash counts only when the local digest
      // could be worked out.
      if (digest == remoteDigests.end() || (localSound && digest->second != expected)) {
        tell(file.name, OffsiteState::Damaged, DamagedText(file.name, u"does not match its seal."));
        upload = true;
      }
    }
    if (!upload) {
      tell(file.name, OffsiteState::Sound, WString());
      continue;
    }
    // A file whose expected digest is unknown is not uploaded, since nothing could check the
    // upload; errorText is overwritten with R44.
    if (!localSound) {
      SetMessage(errorText, IDS_R44_SET_DAMAGED);
      tell(file.name, OffsiteState::Failed, errorText + u" " + file.localPath + u" " + why + u" It is not copied offsite.");
      continue;
    }
    // An rclone failure ends the pass with -1; files already handled stay reported.
    if (!rclone.Upload(file.localPath, file.name, errorText)) return -1;
    std::map<WString, Digest> uploaded;
    if (!rclone.HashFiles(file.name, uploaded, errorText)) return -1;
    const auto digest = uploaded.find(file.name);
    if (digest == uploaded.end() || digest->second != expected) {
      tell(file.name, OffsiteState::Failed, DamagedText(file.name, u"does not match its seal after the upload."));
    } else {
      tell(file.name, OffsiteState::Uploaded, WString());
    }
  }
  return problems;
}

// On -1, problems is not above 0, so why keeps rclone's own text. Otherwise, any problem replaces
// why with the first non-empty report text.
bool UploadOrSayWhy(const CBackupProfile& profile, CRclone& rclone, OffsiteSync how, WString& why) {
  WString firstProblem;
  const int32_t problems = UploadToOffsite(profile, rclone, how, [&](const OffsiteFile& file) {
    if (firstProblem.empty() && !file.text.empty()) firstProblem = file.text;
  }, why);
  if (problems > 0) why = firstProblem;
  return problems == 0;
}

bool FetchSealedFile(CRclone& rclone, const WString& name, const WString& folder, WString& errorText) {
  platform::FileError error;
  if (!platform::CreateFolderTree(folder, &error)) {
    SetMessage(errorText, IDS_R02_CREATE_DESTINATION);
    AppendFileError(errorText, error);
    return false;
  }
  CSeal seal;
  // Read before the download. Without a seal, the file is only checked for being readable.
  const bool sealed = RemoteSeal(rclone, name, seal);
  // A stop during the seal read ends the fetch with errorText unchanged.
  if (rclone.Stopped()) return false;
  // The scratch name keeps a partial or bad download from ever appearing under the real name, and
  // the rename stays within one folder.
  const WString scratch = folder + platform::kSeparator + MakeScratchName();
  const auto dropScratch = [&] {
    if (platform::PathExists(scratch)) platform::DeleteFile(scratch);
  };
  if (!rclone.Download(name, scratch, errorText)) {
    dropScratch();
    return false;
  }
  // Narrows permissions right after the download, since rclone uses the umask; the result is not
  // checked.
  platform::SetAttributes(scratch, kOwnerOnlyFile);
  Digest digest{};
  if (!DigestOfFile(scratch, digest) || (sealed && !SealAccepts(seal, digest))) {
    dropScratch();
    errorText = DamagedText(name, sealed ? u"does not match its seal." : u"cannot be read back.");
    return false;
  }
  const WString target = folder + platform::kSeparator + name;
  if (!platform::RenameFile(scratch, target, &error) || (sealed && !WriteSeal(target, seal, error))) {
    dropScratch();
    SetMessage(errorText, IDS_R52_OFFSITE_FAILED);
    errorText += u" ";
    AppendFileError(errorText, error);
    return false;
  }
  return true;
}

// Fetches only the sets absent locally, in order, and stops at the first failure; each fetched set
// is then made read-only.
bool FetchMissingSets(CRclone& rclone, const std::vector<WString>& sets, WString& errorText) {
  for (const WString& set : sets) {
    if (platform::PathExists(set)) continue;
    if (!FetchSealedFile(rclone, FileNameOf(set), FolderOf(set), errorText)) return false;
    CSetWriter::MakeReadOnly(set);
  }
  return true;
}

}  // namespace pellum
