#include "backup/checksum.h"

#include "archive/digest.h"
#include "messages.h"

namespace pellum {

namespace {
// Read size of the digest pass; any block size gives the same digest.
constexpr size_t kDigestBlock = 64 * 1024;
}  // namespace

std::optional<Digest> ComputeFileChecksum(WString& errorText, const WString& path, platform::LinkMode mode,
                                          ByteBuffer* block) {
  if (path.empty()) {
    SetMessage(errorText, IDS_R09_FILE_PATH_EMPTY);
    return std::nullopt;
  }
  if (mode == platform::LinkMode::NoFollow && platform::IsLinkAttributes(platform::GetAttributes(path))) {
    std::string target;
    if (!platform::ReadLinkTarget(path, target)) {
      SetMessage(errorText, IDS_R08_OPEN_FILE);
      return std::nullopt;
    }
    return Sha256Of(target.data(), target.size());
  }
  platform::CFile file;
  if (!file.Open(path, platform::Access::Read, platform::Disposition::OpenExisting, platform::Share::Read)) {
    SetMessage(errorText, IDS_R08_OPEN_FILE);
    return std::nullopt;
  }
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
    if (n == 0) break;
    hash.Update(buffer.data(), static_cast<size_t>(n));
  }
  return hash.Final();
}

}  // namespace pellum
