#include "RestoreThread.h"

TRestoreThread::TRestoreThread(TWexaMainForm* mainForm, const QString& backupKeyName, const QString& srcFile,
                               const QString& destDir, const PellumFunctions& engine)
    : TWorkerThread(mainForm, backupKeyName, engine), FSrcFile(srcFile), FDestDir(destDir) {}

int32_t TRestoreThread::Execute(EngineCallback callback, void* context) {
  return FEngine.RunRestore(ToEngine(FBackupKeyName), ToEngine(FSrcFile), ToEngine(FDestDir), callback, context);
}
