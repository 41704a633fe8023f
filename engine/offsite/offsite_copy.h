// The offsite copy of a profile: every set file of its chains, the set's seal
// and the profile copy with its seal, in one rclone remote folder, under the
// names they have in the destination. Uploads are checked against the seals'
// SHA-256; files fetched back are checked before they take their names.
#pragma once

#include <functional>
#include <vector>

#include "../platform/platform.h"
#include "../profile/profile.h"
#include "rclone.h"

namespace pellum {

// The numbers are those of PellumOffsiteSink's state.
enum class OffsiteState { Sound = 0, Uploaded = 1, Damaged = 2, Failed = 3, Missing = 4 };

// What happened to one file of the offsite copy.
struct OffsiteFile {
  WString name;
  OffsiteState state = OffsiteState::Sound;
  WString text;  // why, for Damaged, Failed and Missing
};
using OffsiteReport = std::function<void(const OffsiteFile& file)>;

// How UploadToOffsite goes about it.
struct OffsiteSync {
  bool check = false;          // check every file already there too
  bool copyRewritten = false;  // the profile copy was just written: upload it whatever the copy holds
};

// Uploads what the offsite copy lacks: a file it does not hold (or holds at
// another size, as an interrupted upload leaves it), each checked against its
// seal's SHA-256 once it is there. With check, every file already there is
// checked too, and one that does not match is replaced from a local file that
// still matches its seal.
// Returns the number of files that are not sound afterwards (damaged, failed,
// missing everywhere), or -1 with errorText when the copy cannot be reached
// or the work was stopped.
int32_t UploadToOffsite(const CBackupProfile& profile, CRclone& rclone, OffsiteSync how, const OffsiteReport& report,
                        WString& errorText);

// UploadToOffsite where a failure is only a warning: true when every file
// is sound afterwards, else false with the first cause in why.
bool UploadOrSayWhy(const CBackupProfile& profile, CRclone& rclone, OffsiteSync how, WString& why);

// Fetches the files among sets that are missing locally from the offsite copy
// into their folders, each checked against its seal (fetched with it) before
// it takes its name; the seal is kept beside it and the set made read-only.
// False with errorText (R52 transfer, R53 does not match) at the first that
// cannot be had.
bool FetchMissingSets(CRclone& rclone, const std::vector<WString>& sets, WString& errorText);

// Fetches one file of the copy into folder under its own name, checked
// against the seal of the copy ("<name>.sha256", fetched and kept beside it),
// or against nothing when the copy holds no seal for it.
bool FetchSealedFile(CRclone& rclone, const WString& name, const WString& folder, WString& errorText);

}  // namespace pellum
