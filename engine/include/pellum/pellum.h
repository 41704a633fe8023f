/* Pellum: the Tarnwell engine library.
 *
 * The library exports exactly two C symbols. Every engine function is reached
 * through PellumProcAddress by its ordinal; see docs/engine-interface.md.
 * All text is UTF-16 (char16_t), NUL-terminated unless a fixed 260-unit slot is
 * completely filled. Every record and array is owned by the caller.
 */
#ifndef PELLUM_H
#define PELLUM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
/* pellum.dll exports by ordinal alone, through its .def file: no names. */
#define PELLUM_EXPORT
#else
#define PELLUM_EXPORT __attribute__((visibility("default")))
#endif

#ifndef __cplusplus
typedef uint16_t char16_t;
#endif

enum {
  PELLUM_SLOT_UNITS = 260, /* code units in one name or path slot */
  PELLUM_MAX_SLOTS = 512   /* slots in every array the caller passes */
};

/* Ordinals of the seven engine functions, then the further ones. */
enum {
  PELLUM_LIST_PROFILES = 1,
  PELLUM_LOAD_PROFILE = 2,
  PELLUM_SAVE_PROFILE = 3,
  PELLUM_DELETE_PROFILE = 4,
  PELLUM_RUN_BACKUP = 5,
  PELLUM_LIST_TIME_POINTS = 6,
  PELLUM_RUN_RESTORE = 7,
  PELLUM_VERIFY_SET_FILE = 8,
  PELLUM_LIST_SET_CHAINS = 9,
  PELLUM_RESOLVE_TIME_POINT = 10,
  PELLUM_RENAME_PROFILE = 11,
  PELLUM_TEXT_FROM_NATIVE = 20,
  PELLUM_TEXT_TO_NATIVE = 21
};

/* Ordinals of the recovery functions (beyond the seven). */
enum {
  PELLUM_ADOPT_SETS = 17,
  PELLUM_IMPORT_PROFILE = 18,
  PELLUM_LIST_EVERY_TIME_POINT = 19
};

/* Ordinals of the further functions (see docs/engine-interface.md). */
enum {
  PELLUM_LAST_PROFILE_ERROR = 16,
  PELLUM_READ_LAST_RUN = 22,
  PELLUM_READ_EXCLUDES = 23,
  PELLUM_WRITE_EXCLUDES = 24,
  PELLUM_PROFILE_FOLDER = 25,
  PELLUM_SET_MESSAGE_BOX_HANDLER = 26, /* pellum.dll: PellumSetMessageBoxHandler */
  PELLUM_LIST_SOURCE_ITEMS = 28,
  PELLUM_PRUNE_CHAINS = 29
};

/* Ordinals of the offsite copy's functions (see docs/engine-interface.md). */
enum {
  PELLUM_READ_OFFSITE = 30,
  PELLUM_WRITE_OFFSITE = 31,
  PELLUM_SYNC_OFFSITE = 32,
  PELLUM_IMPORT_OFFSITE = 33,
  PELLUM_TEST_OFFSITE = 34
};

/* A line of offsite progress ("Uploading <file>: 45%"), value: const
 * char16_t* text; sent by RunBackup, RunRestore and the offsite functions.
 * A front end that does not know it ignores it. */
enum { MSG_OFFSITE_PROGRESS = 2529 };

/* Messages sent to the caller's callback during RunBackup and RunRestore. */
enum {
  MSG_PROGRESS = 1524,           /* value: const uint8_t* percent */
  MSG_ERROR_TEXT = 1724,         /* value: const char16_t* text */
  MSG_REMAINING_TIME = 2524,     /* value: const char16_t* text */
  MSG_QUERY_STOP_BACKUP = 2525,  /* value: int32_t* flag, 0 on entry */
  MSG_QUERY_STOP_RESTORE = 2526, /* value: int32_t* flag, 0 on entry */
  MSG_PROGRESS_COUNTS = 2527,    /* value: const PellumProgressCounts*, sent beside MSG_PROGRESS */
  MSG_WARNING_TEXT = 2528        /* value: const char16_t* text of a warning; the run goes on */
};

/* What a run has done of its work so far: files stored or restored (links
 * count as files, folders do not) and their bytes as read or recorded. Sent
 * with every MSG_PROGRESS that reports work done; a front end that does not
 * know MSG_PROGRESS_COUNTS ignores it. */
#pragma pack(push, 1)
typedef struct PellumProgressCounts {
  uint64_t filesDone;
  uint64_t filesTotal;
  uint64_t bytesDone;
  uint64_t bytesTotal;
} PellumProgressCounts;
#pragma pack(pop)

/* Backup methods. */
enum { PELLUM_METHOD_FULL = 0, PELLUM_METHOD_INCREMENTAL = 1, PELLUM_METHOD_DIFFERENTIAL = 2 };

/* Compression levels of a profile (zlib levels): none, normal, high, max. */
enum { PELLUM_LEVEL_NONE = 0, PELLUM_LEVEL_NORMAL = -1, PELLUM_LEVEL_HIGH = 5, PELLUM_LEVEL_MAX = 9 };

typedef char16_t PellumSlot[PELLUM_SLOT_UNITS];

#pragma pack(push, 1)
/* One profile as exchanged between a front end and the engine: 266776 bytes. */
typedef struct ProfileExchange {
  int32_t method;                                    /* offset 0 */
  int32_t sourceCount;                               /* offset 4 */
  char16_t sources[PELLUM_MAX_SLOTS][PELLUM_SLOT_UNITS]; /* offset 8 */
  char16_t destination[PELLUM_SLOT_UNITS];           /* offset 266248 */
  int32_t compressionLevel;                          /* offset 266768: 0, -1, 5 or 9 */
  int32_t freeSpaceMargin;                           /* offset 266772: gigabytes, 1..65536 */
} ProfileExchange;
#pragma pack(pop)

typedef int32_t (*EngineCallback)(int32_t message, void* value, void* context);

typedef int32_t (*PfnListProfiles)(PellumSlot* names);
typedef int32_t (*PfnLoadProfile)(const char16_t* name, ProfileExchange* record);
typedef int32_t (*PfnSaveProfile)(const char16_t* name, const ProfileExchange* record);
typedef int32_t (*PfnDeleteProfile)(const char16_t* name);
typedef int32_t (*PfnRunBackup)(const char16_t* name, EngineCallback callback, void* context);
typedef int32_t (*PfnListTimePoints)(const char16_t* name, PellumSlot* setPaths, PellumSlot* timeTexts);
typedef int32_t (*PfnRunRestore)(const char16_t* name, const char16_t* setPath,
                                 const char16_t* destination, EngineCallback callback, void* context);

/* What VerifySetFile found in one set file. */
typedef struct PellumSetReport {
  int32_t readable;      /* 1 when the trailer and the entry table fit the file */
  int32_t setKind;       /* 0 full, 1 incremental, 2 differential */
  uint64_t entries;      /* entries in the table */
  uint64_t files;        /* entries with a stream */
  uint64_t folders;
  uint64_t deletedPaths;
  uint64_t storedBytes;  /* stream bytes checked */
  uint64_t contentBytes; /* bytes those streams inflate to */
  int32_t seal;          /* the seal <set>.sha256 beside it: 0 none (unsealed), 1 matches, 2 does not match */
  int32_t reserved;      /* 0 */
} PellumSetReport;

/* One problem found in a set file: the entry's relative path (empty for the
 * file as a whole) and one sentence saying what is wrong. */
typedef void (*PellumDamageCallback)(const char16_t* entry, const char16_t* text, void* context);

/* 1 when the whole file was checked (sound when readable and no damage was
 * reported), 0 when the check was given up (the damage callback says why). */
typedef int32_t (*PfnVerifySetFile)(const char16_t* path, PellumSetReport* report,
                                    PellumDamageCallback damage, void* context);
/* Every set path the profile records, chain by chain (512 slots), with its
 * 1-based chain number in chains[i]. The count, or -1 after MSG_ERROR_TEXT. */
typedef int32_t (*PfnListSetChains)(const char16_t* name, PellumSlot* setPaths, int32_t* chains,
                                    EngineCallback callback, void* context);
/* The set files a restore of the time point setPath applies, in order
 * (512 slots), after checking the chain as a restore does. The count, or 0
 * after MSG_ERROR_TEXT. */
typedef int32_t (*PfnResolveTimePoint)(const char16_t* name, const char16_t* setPath, PellumSlot* sets,
                                       EngineCallback callback, void* context);

/* The engine's UTF-16 text of size bytes of a file-system name or path
 * (UTF-8; each byte that is not valid UTF-8 becomes a lone surrogate
 * U+DC80..U+DCFF), as the engine reads names from disk, and back: every
 * name round-trips byte for byte. Each writes at most capacity units (bytes)
 * to out, no terminator, and returns the number the whole text needs. */
typedef int32_t (*PfnTextFromNative)(const char* bytes, int32_t size, char16_t* out, int32_t capacity);
typedef int32_t (*PfnTextToNative)(const char16_t* text, int32_t units, char* out, int32_t capacity);
/* Renames a profile: its file, with its version chains (its history), moves
 * to the new name. 1 renamed; 0 when the old name is unknown or unreadable,
 * the new name is taken or invalid. The set files keep their names. */
typedef int32_t (*PfnRenameProfile)(const char16_t* oldName, const char16_t* newName);

/* Called once per time point by ListEveryTimePoint, oldest first; index is
 * 1-based, timeText is empty when the set file is missing. Return nonzero to
 * go on, 0 to stop the listing. */
typedef int32_t (*PellumTimePointSink)(int32_t index, const char16_t* setPath, const char16_t* timeText,
                                       void* context);
typedef int32_t (*PfnAdoptSets)(const char16_t* name, EngineCallback callback, void* context);
typedef int32_t (*PfnImportProfile)(const char16_t* source, const char16_t* newName, EngineCallback callback,
                                    void* context);
typedef int32_t (*PfnListEveryTimePoint)(const char16_t* name, PellumTimePointSink sink, EngineCallback callback,
                                         void* context);
/* The folder that holds the profile files, written into one slot; 1, or 0
 * when it is unknown. */
typedef int32_t (*PfnProfileFolder)(PellumSlot* folder);
/* Why the calling thread's most recent LoadProfile, SaveProfile or
 * DeleteProfile failed: its numbered error text (R40 while a run holds the
 * profile, R03 + the cause for a missing, unreadable or damaged profile or a
 * refused name, R45 ...) written into one slot; 1, or 0 when that call
 * succeeded or none was made on this thread (the slot is then untouched). */
typedef int32_t (*PfnLastProfileError)(PellumSlot* text);

enum { PELLUM_ERROR_UNITS = 1024 /* code units of the error text of PellumLastRun */ };

#pragma pack(push, 1)
/* The record of a profile's last backup run. */
typedef struct PellumLastRun {
  uint64_t started;   /* FILETIME: 100 ns units since 1601-01-01 UTC */
  uint64_t finished;
  int32_t outcome;    /* 1 succeeded, 2 failed, 3 stopped */
  int32_t alarms;     /* files whose content changed without a new modification time */
  uint64_t setBytes;  /* size of the set file written (succeeded) */
  char16_t setPath[PELLUM_SLOT_UNITS];     /* the set file written (succeeded) */
  char16_t errorText[PELLUM_ERROR_UNITS];  /* the run's error text (failed) */
} PellumLastRun;
#pragma pack(pop)

/* 1 and the record written, or 0 when no run is recorded. */
typedef int32_t (*PfnReadLastRun)(const char16_t* name, PellumLastRun* run);
/* The profile's exclude patterns into 512 slots: the count, -1 when refused. */
typedef int32_t (*PfnReadExcludes)(const char16_t* name, PellumSlot* patterns);
/* Replaces the patterns (count 0: none). 1, or 0 after MSG_ERROR_TEXT. */
typedef int32_t (*PfnWriteExcludes)(const char16_t* name, const PellumSlot* patterns, int32_t count,
                                    EngineCallback callback, void* context);
/* One item a backup would store: its full path, 1 for a folder, its size. */
typedef void (*PellumSourceItemCallback)(const char16_t* path, int32_t isFolder, uint64_t size, void* context);
/* Every item a backup of the profile would store, in walk order, excludes
 * applied: the count, or -1 after MSG_ERROR_TEXT. */
typedef int32_t (*PfnListSourceItems)(const char16_t* name, PellumSourceItemCallback item, EngineCallback callback,
                                      void* context);
/* One file prune removed (or would remove), with its 1-based chain number. */
typedef void (*PellumPrunedFileCallback)(const char16_t* path, int32_t chain, void* context);
/* Keeps the newest keepChains chains and removes the others: their records,
 * set files and seals. The number of chains removed, or -1 after
 * MSG_ERROR_TEXT. With dryRun nothing is changed. */
typedef int32_t (*PfnPruneChains)(const char16_t* name, int32_t keepChains, int32_t dryRun,
                                  PellumPrunedFileCallback removed, EngineCallback callback, void* context);
/* The offsite copy: an rclone remote path kept beside the profile. Read
 * (masked nonzero: secret-looking values such as pass=… shown as ***): 1
 * written into the slot, 0 the profile has none, -1 the name is refused.
 * Write (empty or null remote: none): 1 saved, 0 failed after MSG_ERROR_TEXT. */
typedef int32_t (*PfnReadOffsite)(const char16_t* name, PellumSlot* remote, int32_t masked);
typedef int32_t (*PfnWriteOffsite)(const char16_t* name, const char16_t* remote, EngineCallback callback,
                                   void* context);
/* Called once per file of the offsite copy by SyncOffsite: state 0 sound,
 * 1 uploaded now, 2 damaged offsite, 3 could not be uploaded, 4 missing
 * everywhere; text says why for 2 to 4. */
typedef void (*PellumOffsiteSink)(int32_t state, const char16_t* file, const char16_t* text, void* context);
/* Uploads what the offsite copy lacks; check: verifies every file there
 * too. The number of files not sound afterwards, or -1 after MSG_ERROR_TEXT. */
typedef int32_t (*PfnSyncOffsite)(const char16_t* name, int32_t check, PellumOffsiteSink sink,
                                  EngineCallback callback, void* context);
/* Creates a profile from an offsite copy alone: fetches its profile copy and
 * every set into folder (empty or null: the destination the copy records),
 * checked against their seals, then imports as ImportProfile does. 1, 0
 * failed, -1 a profile of that name exists (after MSG_ERROR_TEXT). */
typedef int32_t (*PfnImportOffsite)(const char16_t* remote, const char16_t* folder, const char16_t* newName,
                                    EngineCallback callback, void* context);
/* Lists the remote: the number of files in its folder, -1 after MSG_ERROR_TEXT. */
typedef int32_t (*PfnTestOffsite)(const char16_t* remote, EngineCallback callback, void* context);

/* Ordinals of the browsing functions. */
enum {
  PELLUM_LIST_TIME_POINT_ITEMS = 13,
  PELLUM_RUN_RESTORE_SELECTION = 14,
  PELLUM_LIST_PATH_VERSIONS = 15
};

/* Kinds of an item of a time point. */
enum { PELLUM_ITEM_FILE = 0, PELLUM_ITEM_FOLDER = 1, PELLUM_ITEM_LINK = 2 };

/* Which items ListTimePointItems lists. */
enum {
  PELLUM_LIST_BELOW = 0,   /* the item at the path and everything below it (everything for "") */
  PELLUM_LIST_CHILDREN = 1 /* the items directly inside the folder at the path (the source roots for "") */
};

/* One item of a time point as a restore of it would produce it. The texts
 * are NUL-terminated and valid only during the callback. */
typedef struct PellumItem {
  const char16_t* fullPath;  /* the item's full path at backup time */
  const char16_t* setPath;   /* the set file that holds its content */
  int32_t kind;              /* PELLUM_ITEM_* */
  uint32_t attributes;       /* the recorded attribute word */
  uint64_t fileSize;         /* bytes; 0 for a folder */
  uint64_t creationTime;     /* FILETIME */
  uint64_t lastWriteTime;    /* FILETIME */
  uint64_t lastAccessTime;   /* FILETIME */
  uint8_t digest[32];        /* SHA-256 of the content; zero for a folder */
} PellumItem;

/* Receives one item; a nonzero result ends the listing early. */
typedef int32_t (*PellumItemCallback)(const PellumItem* item, void* context);

/* One distinct version of a path: the first and the last time point holding
 * it (numbered from 1 as ListTimePoints numbers them, over every chain) and
 * the item at the first of them. */
typedef struct PellumVersion {
  int32_t firstPoint;
  int32_t lastPoint;
  uint64_t firstPointTime;      /* FILETIME: creation time of the first point's set file */
  const char16_t* firstSetPath; /* valid only during the callback */
  const char16_t* lastSetPath;
  PellumItem item;
} PellumVersion;

typedef void (*PellumVersionCallback)(const PellumVersion* version, void* context);

/* The items of the time point setPath below path (scope PELLUM_LIST_*), in
 * tree order (a folder directly before its contents; names by code units).
 * The number listed, or -1 after MSG_ERROR_TEXT to callback (R38 when path
 * is not an item of the point). */
typedef int64_t (*PfnListTimePointItems)(const char16_t* name, const char16_t* setPath, const char16_t* path,
                                         int32_t scope, PellumItemCallback onItem, EngineCallback callback,
                                         void* context);
/* RunRestore of the chosen paths only (each with everything below it and the
 * folders above it), with RunRestore's messages. 1 succeeded, 0 failed or
 * stopped (R38 before anything is written when a path is not in the point,
 * R39 for no path). */
typedef int32_t (*PfnRunRestoreSelection)(const char16_t* name, const char16_t* setPath,
                                          const char16_t* destination, const char16_t* const* paths,
                                          int32_t count, EngineCallback callback, void* context);
/* The distinct versions of one path over every time point of the profile,
 * from entry tables only. The number of versions, or -1 after MSG_ERROR_TEXT
 * (R48 when no time point holds the path). */
typedef int32_t (*PfnListPathVersions)(const char16_t* name, const char16_t* path, PellumVersionCallback onVersion,
                                       EngineCallback callback, void* context);

typedef void (*PellumMessageBoxHandler)(const char16_t* text, void* context);

/* The engine function of an ordinal, or null for a number it does not know. */
PELLUM_EXPORT void* PellumProcAddress(int32_t ordinal);

/* Installs the handler that shows the engine's warning texts (W01, W02) as a
 * modal box. The engine calls it on its calling thread and goes on when it
 * returns. With no handler the text goes to standard error. */
PELLUM_EXPORT void PellumSetMessageBoxHandler(PellumMessageBoxHandler handler, void* context);

#ifdef __cplusplus
}

#include <algorithm>
#include <string>
#include <string_view>

/* Text of a 260-unit slot: up to its terminator, never more than 260 units. */
inline std::u16string PellumTakeSlot(const char16_t* slot) {
  return std::u16string(slot, std::find(slot, slot + PELLUM_SLOT_UNITS, u'\0'));
}
/* Bounded copy into a 260-unit slot: a shorter text is zero-padded, a text
 * of 260 units or more is cut at 260 units and has no terminator. */
inline void PellumPutSlot(char16_t* slot, std::u16string_view text) {
  const size_t count = std::min<size_t>(text.size(), PELLUM_SLOT_UNITS);
  std::copy_n(text.data(), count, slot);
  std::fill(slot + count, slot + PELLUM_SLOT_UNITS, u'\0');
}

static_assert(sizeof(PellumSetReport) == 64, "PellumSetReport layout");
static_assert(offsetof(PellumSetReport, seal) == 56, "PellumSetReport layout");
static_assert(sizeof(PellumItem) == 88, "PellumItem layout");
static_assert(sizeof(PellumVersion) == 120, "PellumVersion layout");
static_assert(sizeof(ProfileExchange) == 266776, "ProfileExchange layout");
static_assert(offsetof(ProfileExchange, method) == 0, "ProfileExchange layout");
static_assert(offsetof(ProfileExchange, sourceCount) == 4, "ProfileExchange layout");
static_assert(offsetof(ProfileExchange, sources) == 8, "ProfileExchange layout");
static_assert(offsetof(ProfileExchange, destination) == 266248, "ProfileExchange layout");
static_assert(offsetof(ProfileExchange, compressionLevel) == 266768, "ProfileExchange layout");
static_assert(offsetof(ProfileExchange, freeSpaceMargin) == 266772, "ProfileExchange layout");
#endif

#endif /* PELLUM_H */
