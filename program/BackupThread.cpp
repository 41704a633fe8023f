/*
 * Worker thread whose Execute passes its profile name, callback and context to the engine's
 * RunBackup.
 */
#include "BackupThread.h"

TBackupThread::TBackupThread(TWexaMainForm* mainForm, const QString& backupKeyName, const PellumFunctions& engine)
    : TWorkerThread(mainForm, backupKeyName, engine) {}

int32_t TBackupThread::Execute(EngineCallback callback, void* context) {
  return FEngine.RunBackup(ToEngine(FBackupKeyName), callback, context);
}
