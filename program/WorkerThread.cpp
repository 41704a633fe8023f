/*
 * Runs a subclass's single engine call on its own thread, answers stop queries from the flag and
 * forwards other messages to the main form's window.
 */
#include "WorkerThread.h"

#include "framework/WexaMain.h"

TWorkerThread::TWorkerThread(TWexaMainForm* mainForm, const QString& backupKeyName, const PellumFunctions& engine)
    : FMainForm(mainForm), FBackupKeyName(backupKeyName), FEngine(engine) {}

void TWorkerThread::run() {
  // self lives on this stack frame for the whole Execute call, so the context pointer stays valid.
  TWorkerThread* self = this;
  // Only the low byte of the result decides success.
  FSuccessful = (Execute(&TWorkerThread::WorkerCallback, &self) & 0xFF) != 0;
}

int32_t TWorkerThread::WorkerCallback(int32_t message, void* value, void* context) {
  TWorkerThread* thread = *static_cast<TWorkerThread**>(context);
  if (message == kMsgQueryTerminated) return thread->Terminated() ? -1 : 0;
  if (message == kMsgIgnored) return 0;
  if (thread->FMainForm && thread->FMainForm->GetHFormWnd())
    thread->FMainForm->GetHFormWnd()->Send(unsigned(message), reinterpret_cast<quintptr>(value), 0);
  return 0;
}
