// RunBackup and RunRestore: the run frame around the workers, and the
// bodies that read the profile, pick the worker and save the profile.
#include <exception>
#include <new>

#include "backup/full_backup.h"
#include "browse/path_scope.h"
#include "backup/incdiff_backup.h"
#include "exports.h"
#include "messages.h"
#include "platform/platform.h"
#include "profile/profile.h"
#include "progress.h"
#include "restore/full_restore.h"
#include "restore/incdiff_restore.h"
#include "text.h"

namespace pellum {

namespace {

// Installs the caller's callback for the length of one run; the slot is
// cleared on every way out.
class CRunFrame {
 public:
  CRunFrame(EngineCallback callback, void* context) : m_communicator(callback, context) {
    TheApp().m_pCommunicator = &m_communicator;
  }
  ~CRunFrame() { TheApp().m_pCommunicator = nullptr; }
  CRunFrame(const CRunFrame&) = delete;
  CRunFrame& operator=(const CRunFrame&) = delete;

 private:
  CCommunicator m_communicator;
};

void SendErrorText(WString text) {
  if (text.empty()) text = u"The run failed for an unknown reason.";
  if (CCommunicator* communicator = TheApp().m_pCommunicator) communicator->Send(MSG_ERROR_TEXT, text.data());
}

// Sends the gathered error text and unwinds the run.
[[noreturn]] void ReportAndFail(const WString& errorText) {
  SendErrorText(errorText);
  throw CTarnwellException(kFailureReported);
}

// The text of an exception the engine did not expect.
WString UnexpectedText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return u"The engine ran out of memory.";
  } catch (const std::exception& e) {
    return u"Unexpected engine failure: " + platform::FromNative(e.what());
  } catch (...) {
    return u"Unexpected engine failure.";
  }
}

// The frame: progress 0, the body, progress 100; 1 when the body completed.
// A stop or a reported failure ends with 0; any other exception becomes an
// error text, never a crash.
template <typename Body>
int32_t RunFrame(EngineCallback callback, void* context, Body body) {
  CRunFrame frame(callback, context);
  int32_t result = 0;
  try {
    try {
      SendProgress(0);
      body();
      result = 1;
    } catch (const CTarnwellException&) {
    } catch (...) {
      SendErrorText(UnexpectedText(std::current_exception()));
    }
  } catch (...) {
    // Nothing may leave an export; the result stays 0.
  }
  try {
    SendProgress(100);
  } catch (...) {
  }
  return result;
}

// Reads the profile of a run; a name that could leave the profile folder is
// refused like a profile file that cannot be opened.
void ReadRunProfile(const WString& name, WString& path, CBackupProfile& profile) {
  WString errorText;
  path = GetProfilePath(name);
  if (!IsValidProfileName(name)) {
    SetMessage(errorText, IDS_R03_OPEN_SETTINGS);
    AppendFileError(errorText, platform::FileError{platform::FileCause::BadPath, path});
    ReportAndFail(errorText);
  }
  if (!ReadProfileFile(path, errorText, profile)) ReportAndFail(errorText);
}

void BackupBody(const WString& name) {
  WString path, errorText;
  CBackupProfile profile;
  ReadRunProfile(name, path, profile);
  if (profile.method == PELLUM_METHOD_FULL || profile.versionChains.empty()) {
    // A profile's first backup is full, whatever its method.
    const int32_t method = profile.method;
    profile.method = PELLUM_METHOD_FULL;
    {
      CFileFullBackup backup;
      if (!RunFullBackup(errorText, backup, profile)) ReportAndFail(errorText);
    }
    if (method != PELLUM_METHOD_FULL) {
      profile.method = method == PELLUM_METHOD_DIFFERENTIAL ? PELLUM_METHOD_DIFFERENTIAL : PELLUM_METHOD_INCREMENTAL;
    }
  } else {
    CFileIncDiffBackup backup;
    if (!RunIncDiffBackup(errorText, profile, backup)) ReportAndFail(errorText);
  }
  if (!WriteProfileFile(path, profile, errorText)) ReportAndFail(errorText);
  // Read-only only now that the profile records it: a run that dies before
  // the profile is written leaves a set the next run may replace, never one
  // that blocks every later backup of the profile.
  platform::SetAttributes(profile.versionChains.back().back(), platform::kAttrReadOnly);
}

// A selection (null for the whole time point) restores only the items it holds.
void RestoreBody(const WString& name, const WString& setPath, const WString& destination,
                 const CPathScope* selection = nullptr) {
  WString path, errorText;
  CBackupProfile profile;
  ReadRunProfile(name, path, profile);
  if (setPath.empty() || !platform::PathExists(setPath)) ReportAndFail(u"Cannot find the backup file!");
  const size_t last = setPath.rfind(platform::kSeparator);
  const WString fileName = last == WString::npos ? setPath : setPath.substr(last + 1);
  if (fileName.find(u"_full_") != WString::npos) {
    if (!RestoreFullSet(setPath, destination, profile.sourceNamesClash != 0, errorText, selection)) {
      ReportAndFail(errorText);
    }
  } else if (fileName.find(u"_inc_") != WString::npos || fileName.find(u"_diff_") != WString::npos) {
    if (!RestoreIncDiffSet(profile.versionChains, errorText, setPath, destination, profile.sourceNamesClash != 0,
                           selection)) {
      ReportAndFail(errorText);
    }
  } else {
    ReportAndFail(u"Invalid backup method!");
  }
}

}  // namespace

int32_t RunBackup(const char16_t* name, EngineCallback callback, void* context) {
  return RunFrame(callback, context, [&] { BackupBody(FromC(name)); });
}

int32_t RunRestore(const char16_t* name, const char16_t* setPath, const char16_t* destination,
                   EngineCallback callback, void* context) {
  return RunFrame(callback, context, [&] { RestoreBody(FromC(name), FromC(setPath), FromC(destination)); });
}

int32_t RunRestoreSelection(const char16_t* name, const char16_t* setPath, const char16_t* destination,
                            const char16_t* const* paths, int32_t count, EngineCallback callback, void* context) {
  return RunFrame(callback, context, [&] {
    std::vector<WString> chosen;
    for (int32_t i = 0; paths && i < count; ++i) {
      if (paths[i] && paths[i][0] != 0) chosen.push_back(FromC(paths[i]));
    }
    if (chosen.empty()) {
      WString errorText;
      SetMessage(errorText, IDS_R39_NOTHING_CHOSEN);
      ReportAndFail(errorText);
    }
    const CPathScope selection = CPathScope::Below(chosen, true);
    RestoreBody(FromC(name), FromC(setPath), FromC(destination), &selection);
  });
}

}  // namespace pellum
