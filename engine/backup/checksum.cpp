#include "backup/checksum.h"

#include <string>

#include "archive/digest.h"
#include "messages.h"

namespace pellum {

namespace {

// Read size of the digest pass; any block size gives the same digest.
constexpr size_t kDigestBlock = 64 * 1024;

// The digest of an open file's whole content.
std::optional<Digest> HashOpenFile(platform::CFile& file, WString& errorText, ByteBuffer* block) {
  ByteBuffer own;
  ByteBuffer& buffer = block ? *block : own;
  buffer.resize(kDigestBlock);
  CSha256 hash;
  for (;;) {
    const int64_t n = file.Read(buffer.data(), buffer.size());
    if (n < 0) {
      SetMessage(errorText, IDS_R08_OPEN_FILE);
      return std::nullopt;
    }
    hash.Update(buffer.data(), static_cast<size_t>(n));
    // Read fills the block unless the file ended.
    if (static_cast<size_t>(n) < buffer.size()) break;
  }
  return hash.Final();
}

}  // namespace

std::optional<Digest> ComputeFileChecksum(WString& errorText, const WString& path, platform::LinkMode mode,
                                          ByteBuffer* block) {
  if (path.empty()) {
    SetMessage(errorText, IDS_R09_FILE_PATH_EMPTY);
    return std::nullopt;
  }
  // Inside a walk the open does not follow a link in the file's place: the
  // refusal tells it is one (no separate look-up first).
  platform::CFile file;
  platform::FileError openError;
  if (!file.Open(path, platform::Access::Read, platform::Disposition::OpenExisting, platform::Share::Read,
                 &openError, mode)) {
    std::string target;
    if (mode == platform::LinkMode::NoFollow && openError.cause == platform::FileCause::LinkInPath &&
        platform::ReadLinkTarget(path, target)) {
      return Sha256Of(target.data(), target.size());
    }
    SetMessage(errorText, IDS_R08_OPEN_FILE);
    return std::nullopt;
  }
  return HashOpenFile(file, errorText, block);
}

std::optional<Digest> ComputeFileChecksumIn(WString& errorText, const platform::CFolderHandle& folder,
                                            const WString& name, ByteBuffer* block) {
  if (name.empty()) {
    SetMessage(errorText, IDS_R09_FILE_PATH_EMPTY);
    return std::nullopt;
  }
  platform::CFile file;
  platform::FileError openError;
  if (!file.OpenIn(folder, name, platform::Access::Read, platform::Disposition::OpenExisting, platform::Share::Read,
                   &openError)) {
    std::string target;
    if (openError.cause == platform::FileCause::LinkInPath && folder.ReadLinkTarget(name, target)) {
      return Sha256Of(target.data(), target.size());
    }
    SetMessage(errorText, IDS_R08_OPEN_FILE);
    return std::nullopt;
  }
  return HashOpenFile(file, errorText, block);
}

}  // namespace pellum
