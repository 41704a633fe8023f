// Runs RunBackup of one profile on a worker thread.
#pragma once

#include "WorkerThread.h"

class TBackupThread : public TWorkerThread {
  Q_OBJECT
 public:
  TBackupThread(TWexaMainForm* mainForm, const QString& backupKeyName, const PellumFunctions& engine);

 protected:
  int32_t Execute(EngineCallback callback, void* context) override;
};
