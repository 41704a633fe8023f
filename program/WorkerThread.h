// A worker thread that runs one long engine call (a backup or a restore) and
// relays every engine message to the main window's hidden message window.
#pragma once

#include <QString>
#include <QThread>
#include <atomic>

#include "Pellum.h"

class TWexaMainForm;

class TWorkerThread : public QThread {
  Q_OBJECT
 public:
  // mainForm may be null: nothing is forwarded then.
  TWorkerThread(TWexaMainForm* mainForm, const QString& backupKeyName, const PellumFunctions& engine);

  bool IsSuccessful() const { return FSuccessful; }
  // Asks the worker to end: sets the Terminated flag that message 1575 answers.
  void Terminate() { FTerminated = true; }
  bool Terminated() const { return FTerminated; }
  void WaitFor() { wait(); }

  // The engine callback. context points to a variable holding the worker.
  static int32_t WorkerCallback(int32_t message, void* value, void* context);

 protected:
  void run() final;
  // The one engine call of the worker; its result (1 or 0).
  virtual int32_t Execute(EngineCallback callback, void* context) = 0;

  TWexaMainForm* FMainForm;
  QString FBackupKeyName;
  const PellumFunctions& FEngine;

 private:
  bool FSuccessful = false;
  std::atomic<bool> FTerminated{false};
};
