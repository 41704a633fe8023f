/*
 * Implements the fake engine as one process-wide FakeEngine whose fields the tests set and read.
 * The free functions adapt it to the engine's C function table returned by Table(). Profile calls
 * work on profiles and order, and they fail for names placed in a fail set. The run calls record
 * their arguments and hand off to the test's script. SendProgress, SendText, AskStop and
 * RunUntilStopped let those scripts talk back through the callback.
 */
#include "FakeEngine.h"

#include <QThread>

#include <algorithm>

namespace {

FakeEngine& E() { return FakeEngine::Instance(); }
QString Name(const char16_t* name) { return FromEngine(name); }

int32_t ListProfiles(PellumSlot* names) {
  int count = 0;
  for (const QString& name : E().order) {
    // Never writes more than PELLUM_MAX_SLOTS names; any further profiles are left out of the
    // answer.
    if (count == PELLUM_MAX_SLOTS) break;
    PutSlot(names[count++], name);
  }
  return count;
}

int32_t LoadProfile(const char16_t* name, ProfileExchange* record) {
  auto it = E().profiles.find(Name(name));
  // Returns 0 both for an unknown name and for a name in failLoad.
  if (it == E().profiles.end() || E().failLoad.count(Name(name))) return 0;
  *record = *it->second;
  return 1;
}

int32_t SaveProfile(const char16_t* name, const ProfileExchange* record) {
  const QString key = Name(name);
  if (E().failSave.count(key)) return 0;
  E().AddProfile(key, *record);
  return 1;
}

int32_t DeleteProfile(const char16_t* name) {
  const QString key = Name(name);
  // A failed delete leaves profiles and order untouched; a successful one is recorded in deleted.
  if (E().failDelete.count(key) || !E().profiles.count(key)) return 0;
  E().profiles.erase(key);
  E().order.removeAll(key);
  E().deleted << key;
  return 1;
}

int32_t RenameProfile(const char16_t* oldName, const char16_t* newName) {
  const QString from = Name(oldName), to = Name(newName);
  // Fails when the old name is missing or marked to fail, or when the new name is taken, so a
  // rename never overwrites a profile.
  if (E().failRename.count(from) || !E().profiles.count(from) || E().profiles.count(to)) return 0;
  E().profiles[to] = std::move(E().profiles[from]);
  E().profiles.erase(from);
  // The renamed profile keeps its place in the listing order.
  E().order[E().order.indexOf(from)] = to;
  return 1;
}

int32_t RunBackup(const char16_t* name, EngineCallback callback, void* context) {
  E().backupName = Name(name);
  // Without a script, the run reports failure (0).
  return E().backup ? E().backup(callback, context) : 0;
}

int32_t ListTimePoints(const char16_t*, PellumSlot* setPaths, PellumSlot* timeTexts) {
  // timePointCount may claim more points than setPaths holds. Only the paths present are written,
  // but the claimed count is returned: a count of 3 with 2 paths fills 2 slots and returns 3. A
  // missing time text is written as an empty string.
  const int count = E().timePointCount >= 0 ? E().timePointCount : int(E().setPaths.size());
  for (int i = 0; i < std::min<int>(count, E().setPaths.size()); ++i) {
    PutSlot(setPaths[i], E().setPaths[i]);
    PutSlot(timeTexts[i], E().timeTexts.value(i));
  }
  return count;
}

int32_t RunRestore(const char16_t* name, const char16_t* setPath, const char16_t* destination,
                   EngineCallback callback, void* context) {
  E().restoreName = Name(name);
  E().restoreSet = Name(setPath);
  E().restoreDestination = Name(destination);
  return E().restore ? E().restore(callback, context) : 0;
}

}  // namespace

FakeEngine& FakeEngine::Instance() {
  static FakeEngine engine;
  return engine;
}

const PellumFunctions& FakeEngine::Table() {
  static const PellumFunctions table = [] {
    PellumFunctions functions{ListProfiles, LoadProfile, SaveProfile, DeleteProfile,
                              RunBackup,    ListTimePoints, RunRestore};
    // RenameProfile is set by name after the seven positional entries.
    functions.RenameProfile = RenameProfile;
    return functions;
  }();
  return table;
}

// Replaces every field with its default, scripts and fail sets included.
void FakeEngine::Reset() { *this = FakeEngine(); }

void FakeEngine::AddProfile(const QString& name, const ProfileExchange& record) {
  // Only a new name is appended to order; replacing an existing profile keeps its position.
  if (!profiles.count(name)) order << name;
  profiles[name] = std::make_unique<ProfileExchange>(record);
}

void SendProgress(EngineCallback callback, void* context, uint8_t percent) {
  callback(MSG_PROGRESS, &percent, context);
}

void SendText(EngineCallback callback, void* context, int32_t message, const QString& text) {
  // Copies the text into a local buffer that lives until the callback returns.
  std::u16string wide(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
  callback(message, wide.data(), context);
}

bool AskStop(EngineCallback callback, void* context) {
  int32_t flag = 0;
  callback(MSG_QUERY_STOP_BACKUP, &flag, context);
  // The restore question is asked only when the backup question was answered zero.
  if (flag) return true;
  callback(MSG_QUERY_STOP_RESTORE, &flag, context);
  return flag != 0;
}

int RunUntilStopped(EngineCallback callback, void* context) {
  // Polls about once per millisecond, for up to 20000 attempts.
  for (int i = 0; i < 20000; ++i) {
    if (AskStop(callback, context)) return 0;
    QThread::msleep(1);
  }
  return 1;
}
