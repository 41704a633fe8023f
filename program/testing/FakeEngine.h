// A scripted stand-in for the engine's seven functions, for the GUI tests
// that do not need real files. Profiles live in memory; RunBackup and
// RunRestore run whatever script the test gives them, on the worker thread.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "Pellum.h"

struct FakeEngine {
  using Run = std::function<int32_t(EngineCallback callback, void* context)>;

  static FakeEngine& Instance();
  // The function table the forms are given.
  static const PellumFunctions& Table();
  // The engine functions beyond the seven (RenameProfile).
  void Reset();

  // Profile store.
  QStringList order;  // ListProfiles order
  std::map<QString, std::unique_ptr<ProfileExchange>> profiles;
  std::set<QString> failSave, failLoad, failDelete, failRename;
  QStringList deleted;

  // ListTimePoints answer.
  QStringList setPaths, timeTexts;
  int timePointCount = -1;  // -1: setPaths.size()

  // Long runs: what they were called with, and what they do.
  Run backup, restore;
  QString backupName, restoreName, restoreSet, restoreDestination;

  void AddProfile(const QString& name, const ProfileExchange& record);
};

// Sends one engine message through a callback, as the engine does.
void SendProgress(EngineCallback callback, void* context, uint8_t percent);
void SendText(EngineCallback callback, void* context, int32_t message, const QString& text);
// Asks both stop questions; true when either is answered nonzero.
bool AskStop(EngineCallback callback, void* context);
// A run that goes on until it is asked to stop (0), or gives up after about
// 20 s (1).
int RunUntilStopped(EngineCallback callback, void* context);
