/*
 * Runs a restore through the engine with the profile key, set file and destination folder. A
 * non-empty selection goes to RunRestoreSelection as an array of paths plus its count; otherwise
 * RunRestore restores the whole time point. Both calls get the caller's callback and context.
 */
#include "RestoreThread.h"

#include <vector>

TRestoreThread::TRestoreThread(TWexaMainForm* mainForm, const QString& backupKeyName, const QString& srcFile,
                               const QString& destDir, const PellumFunctions& engine, const QStringList& selection)
    : TWorkerThread(mainForm, backupKeyName, engine), FSrcFile(srcFile), FDestDir(destDir), FSelection(selection) {}

int32_t TRestoreThread::Execute(EngineCallback callback, void* context) {
  if (!FSelection.isEmpty()) {
    std::vector<const char16_t*> paths;
    // The array holds one engine string per selected path, in selection order, and its size
    // becomes the count argument.
    for (const QString& path : FSelection) paths.push_back(ToEngine(path));
    return FEngine.RunRestoreSelection(ToEngine(FBackupKeyName), ToEngine(FSrcFile), ToEngine(FDestDir),
                                       paths.data(), static_cast<int32_t>(paths.size()), callback, context);
  }
  return FEngine.RunRestore(ToEngine(FBackupKeyName), ToEngine(FSrcFile), ToEngine(FDestDir), callback, context);
}
