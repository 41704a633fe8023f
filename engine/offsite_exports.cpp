// The offsite copy's exports: its setting (ordinals 30, 31), bringing it up
// to date and checking it (32), recovery from it alone (33), and a test of a
// remote (34). Each catches everything; progress lines go to the callback as
// MSG_OFFSITE_PROGRESS, and MSG_QUERY_STOP_BACKUP is asked while rclone runs.
#include "export_support.h"
#include "exports.h"
#include "messages.h"
#include "offsite/offsite_copy.h"
#include "offsite/offsite_import.h"
#include "offsite/offsite_runs.h"
#include "offsite/offsite_setting.h"
#include "profile/run_lock.h"
#include "text.h"

namespace pellum {

// Returns -1 for a null argument or a failed read, 0 when no remote is set (the slot is left
// untouched), and 1 once the slot is filled. A nonzero masked puts the MaskSecrets form.
int32_t ReadOffsite(const char16_t* name, PellumSlot* remote, int32_t masked) {
  try {
    WString text;
    if (!name || !remote || !ReadOffsiteRemote(FromC(name), text)) return -1;
    if (text.empty()) return 0;
    PellumPutSlot(*remote, masked ? MaskSecrets(text) : text);
    return 1;
  } catch (...) {
    return -1;
  }
}

// Returns 1 on success, and otherwise 0 after the error text has gone to the callback.
int32_t WriteOffsite(const char16_t* name, const char16_t* remote, EngineCallback callback, void* context) {
  try {
    WString errorText;
    if (name && WriteOffsiteRemote(FromC(name), FromC(remote), errorText)) return 1;
    // With a null name WriteOffsiteRemote is never called, so errorText would be empty without
    // this message.
    if (!name) SetMessage(errorText, IDS_R03_OPEN_SETTINGS);
    SendErrorText(callback, context, errorText);
    return 0;
  } catch (...) {
    SendErrorText(callback, context, u"Unexpected engine failure.");
    return 0;
  }
}

// The steps run in order, and the first one that fails leaves its text in errorText. The name is
// resolved, then the profile lock is taken, and only then is the profile file read, so it is read
// under the lock.
int32_t SyncOffsite(const char16_t* name, int32_t check, PellumOffsiteSink sink, EngineCallback callback,
                    void* context) {
  try {
    WString path, errorText, remote;
    CBackupProfile profile;
    CProfileLock lock;
    if (ReadNamedProfile(name, path, profile, errorText) && lock.Acquire(FromC(name), errorText) &&
        ReadProfileFile(path, errorText, profile)) {
      if (!ReadOffsiteRemote(FromC(name), remote) || remote.empty()) {
        SetMessage(errorText, IDS_R54_NO_OFFSITE);
        // This gives, for example, "<R54 sentence> docs names none." for a profile named docs.
        errorText += u" " + FromC(name) + u" names none.";
      } else {
        CRclone rclone(remote);
        ConnectToCallback(rclone, callback, context);
        // check != 0 becomes OffsiteSync's first field. The name and text pointers passed to the
        // sink point into file, so they are valid only during the sink call, and a null sink
        // simply drops the reports.
        const int32_t result = UploadToOffsite(profile, rclone, OffsiteSync{check != 0, false}, [&](const OffsiteFile& file) {
          if (sink) sink(static_cast<int32_t>(file.state), file.name.c_str(), file.text.c_str(), context);
        }, errorText);
        // Any negative result falls through to send errorText and return -1.
        if (result >= 0) return result;
      }
    }
    SendErrorText(callback, context, errorText);
    return -1;
  } catch (...) {
    SendErrorText(callback, context, u"Unexpected engine failure.");
    return -1;
  }
}

// result stays 0 when the remote text is refused. Only 1 finishes the adoption; any other value
// from ImportFromOffsite is returned as it is, after the error text is sent.
int32_t ImportOffsite(const char16_t* remote, const char16_t* folder, const char16_t* newName,
                      EngineCallback callback, void* context) {
  try {
    WString errorText, name;
    AdoptReport report;
    int result = 0;
    if (CheckRemoteText(FromC(remote), errorText)) {
      CRclone rclone(FromC(remote));
      ConnectToCallback(rclone, callback, context);
      result = ImportFromOffsite(rclone, FromC(folder), FromC(newName), name, report, errorText);
    }
    if (result == 1) {
      FinishAdopting(report);
      return 1;
    }
    SendErrorText(callback, context, errorText);
    return result;
  } catch (...) {
    SendErrorText(callback, context, u"Unexpected engine failure.");
    return 0;
  }
}

// Returns the number of files in the remote folder, capped at INT32_MAX to fit the return type, or
// -1 on failure. A folder not yet created lists as empty, so it gives 0.
int32_t TestOffsite(const char16_t* remote, EngineCallback callback, void* context) {
  try {
    WString errorText;
    std::map<WString, uint64_t> files;
    if (CheckRemoteText(FromC(remote), errorText)) {
      CRclone rclone(FromC(remote));
      ConnectToCallback(rclone, callback, context);
      if (rclone.ListFiles(files, errorText)) return static_cast<int32_t>(std::min<size_t>(files.size(), INT32_MAX));
    }
    SendErrorText(callback, context, errorText);
    return -1;
  } catch (...) {
    SendErrorText(callback, context, u"Unexpected engine failure.");
    return -1;
  }
}

}  // namespace pellum
