// The engine functions reached through PellumProcAddress, with the
// signatures of the Pfn typedefs of pellum.h. Every one catches everything:
// no exception crosses the binding, and a failure returns 0.
#pragma once

#include "pellum/pellum.h"

// pellum.dll exports each function by its ordinal alone (dll_exports.txt
// names them): the assembler name ties the two together.
#ifdef _WIN32
#define PELLUM_ORDINAL(n) __asm__("pellum_ordinal_" #n)
#else
#define PELLUM_ORDINAL(n)
#endif

namespace pellum {

int32_t ListProfiles(PellumSlot* names) PELLUM_ORDINAL(1);                                   // ordinal 1
int32_t LoadProfile(const char16_t* name, ProfileExchange* record) PELLUM_ORDINAL(2);        // ordinal 2
int32_t SaveProfile(const char16_t* name, const ProfileExchange* record) PELLUM_ORDINAL(3);  // ordinal 3
int32_t DeleteProfile(const char16_t* name) PELLUM_ORDINAL(4);                               // ordinal 4
int32_t RunBackup(const char16_t* name, EngineCallback callback, void* context) PELLUM_ORDINAL(5);  // ordinal 5
int32_t ListTimePoints(const char16_t* name, PellumSlot* setPaths, PellumSlot* timeTexts) PELLUM_ORDINAL(6);  // ordinal 6
int32_t RunRestore(const char16_t* name, const char16_t* setPath, const char16_t* destination,
                   EngineCallback callback, void* context) PELLUM_ORDINAL(7);  // ordinal 7
int32_t VerifySet(const char16_t* path, PellumSetReport* report, PellumDamageCallback damage,
                  void* context) PELLUM_ORDINAL(8);  // ordinal 8
int32_t ListSetChains(const char16_t* name, PellumSlot* setPaths, int32_t* chains, EngineCallback callback,
                      void* context) PELLUM_ORDINAL(9);  // ordinal 9
int32_t ResolveTimePoint(const char16_t* name, const char16_t* setPath, PellumSlot* sets,
                         EngineCallback callback, void* context) PELLUM_ORDINAL(10);  // ordinal 10
int32_t TextFromNative(const char* bytes, int32_t size, char16_t* out, int32_t capacity) PELLUM_ORDINAL(20);  // ordinal 20
int32_t TextToNative(const char16_t* text, int32_t units, char* out, int32_t capacity) PELLUM_ORDINAL(21);    // ordinal 21
int32_t RenameProfile(const char16_t* oldName, const char16_t* newName) PELLUM_ORDINAL(11);  // ordinal 11

// Recovery from the backup drive (recovery_exports.cpp).
int32_t AdoptSets(const char16_t* name, EngineCallback callback, void* context) PELLUM_ORDINAL(17);  // ordinal 17
int32_t ImportProfile(const char16_t* source, const char16_t* newName, EngineCallback callback,
                      void* context) PELLUM_ORDINAL(18);  // ordinal 18
int32_t ListEveryTimePoint(const char16_t* name, PellumTimePointSink sink, EngineCallback callback,
                           void* context) PELLUM_ORDINAL(19);  // ordinal 19
// Further functions.
int32_t LastProfileError(PellumSlot* text) PELLUM_ORDINAL(16);  // ordinal 16
int32_t ProfileFolder(PellumSlot* folder) PELLUM_ORDINAL(25);  // ordinal 25
// A profile's extras (extras_exports.cpp).
int32_t ReadLastRun(const char16_t* name, PellumLastRun* run) PELLUM_ORDINAL(22);  // ordinal 22
int32_t ReadExcludes(const char16_t* name, PellumSlot* patterns) PELLUM_ORDINAL(23);  // ordinal 23
int32_t WriteExcludes(const char16_t* name, const PellumSlot* patterns, int32_t count, EngineCallback callback,
                      void* context) PELLUM_ORDINAL(24);  // ordinal 24
int32_t ListSourceItems(const char16_t* name, PellumSourceItemCallback item, EngineCallback callback,
                        void* context) PELLUM_ORDINAL(28);  // ordinal 28
int32_t PruneChains(const char16_t* name, int32_t keepChains, int32_t dryRun, PellumPrunedFileCallback removed,
                    EngineCallback callback, void* context) PELLUM_ORDINAL(29);  // ordinal 29
int64_t ListTimePointItems(const char16_t* name, const char16_t* setPath, const char16_t* path, int32_t scope,
                           PellumItemCallback onItem, EngineCallback callback, void* context) PELLUM_ORDINAL(13);  // ordinal 13
int32_t RunRestoreSelection(const char16_t* name, const char16_t* setPath, const char16_t* destination,
                            const char16_t* const* paths, int32_t count, EngineCallback callback,
                            void* context) PELLUM_ORDINAL(14);  // ordinal 14
int32_t ListPathVersions(const char16_t* name, const char16_t* path, PellumVersionCallback onVersion,
                         EngineCallback callback, void* context) PELLUM_ORDINAL(15);  // ordinal 15

// The offsite copy (offsite_exports.cpp).
int32_t ReadOffsite(const char16_t* name, PellumSlot* remote, int32_t masked) PELLUM_ORDINAL(30);  // ordinal 30
int32_t WriteOffsite(const char16_t* name, const char16_t* remote, EngineCallback callback,
                     void* context) PELLUM_ORDINAL(31);  // ordinal 31
int32_t SyncOffsite(const char16_t* name, int32_t check, PellumOffsiteSink sink, EngineCallback callback,
                    void* context) PELLUM_ORDINAL(32);  // ordinal 32
int32_t ImportOffsite(const char16_t* remote, const char16_t* folder, const char16_t* newName,
                      EngineCallback callback, void* context) PELLUM_ORDINAL(33);  // ordinal 33
int32_t TestOffsite(const char16_t* remote, EngineCallback callback, void* context) PELLUM_ORDINAL(34);  // ordinal 34

}  // namespace pellum
