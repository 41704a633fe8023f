// Runs RunRestore of one time point of a profile on a worker thread.
#pragma once

#include "WorkerThread.h"

class TRestoreThread : public TWorkerThread {
  Q_OBJECT
 public:
  // srcFile: the set file of the chosen time point; destDir: the folder to
  // restore into, without a trailing separator, or empty for the original places.
  // selection: the items to restore, empty for the whole time point.
  TRestoreThread(TWexaMainForm* mainForm, const QString& backupKeyName, const QString& srcFile,
                 const QString& destDir, const PellumFunctions& engine, const QStringList& selection = {});

 protected:
  int32_t Execute(EngineCallback callback, void* context) override;

 private:
  QString FSrcFile;
  QString FDestDir;
  QStringList FSelection;
};
