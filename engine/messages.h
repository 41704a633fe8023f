// The engine's message table, error-text conventions and its one exception.
#pragma once

#include <cstdint>
#include <exception>

#include "platform/platform.h"

namespace pellum {

// Message ids of the engine's string table.
enum MessageId : int {
  IDS_R01_DESTINATION_EMPTY = 102,
  IDS_R02_CREATE_DESTINATION = 103,
  IDS_R03_OPEN_SETTINGS = 104,
  IDS_R04_SETTINGS_EMPTY = 105,
  IDS_R07_PATH_EMPTY = 119,
  IDS_R08_OPEN_FILE = 120,
  IDS_R09_FILE_PATH_EMPTY = 121,
  IDS_R10_OPEN_COMPRESS = 122,
  IDS_R11_DEFLATE = 123,
  IDS_R12_RECOVERY_DIR_EMPTY = 124,
  IDS_R13_RECOVERY_SPACE = 125,
  IDS_W01_RECOVERY_SPACE = 126,
  IDS_R14_INFLATE = 127,
  IDS_R15_CLOSE_DIRECTORY = 128,
  IDS_R16_DISK_NAME_EMPTY = 129,
  IDS_R17_RELATIVE_EMPTY = 130,
  IDS_R18_DIRECTORY_EMPTY = 131,
  IDS_R19_CREATION_TIME = 132,
  IDS_R20_LAST_WRITE_TIME = 133,
  IDS_R21_LAST_ACCESS_TIME = 134,
  IDS_R22_CHECKSUM = 135,
  IDS_R23_ADD_DIRECTORY = 136,
  IDS_R24_ADD_FILE = 137,
  IDS_R25_OPEN_RECOVERY_SOURCE = 138,
  IDS_R26_FIND_FILE = 139,
  IDS_R27_SOURCE_EMPTY = 140,
  IDS_R28_FIND_SOURCE = 141,
  IDS_R29_OPEN_INCREMENTAL = 142,
  IDS_R30_OPEN_FULL = 143,
  IDS_R31_VERSION_INCOMPLETE = 144,
  IDS_R32_RECOVERY_SOURCE_EMPTY = 145,
  IDS_R33_OPEN_VISITED = 146,
  IDS_W02_BACKUP_SPACE = 147,
  IDS_R34_BACKUP_SPACE = 148,
  IDS_R35_BACKUP_PATH_EMPTY = 151,
  IDS_R36_CHAIN_INCOMPLETE = 152,
  IDS_R37_PATH_SIZE = 154,
  IDS_R40_PROFILE_IN_USE = 157,
  IDS_R41_LINK_IN_PATH = 158,
  IDS_R42_SPECIAL_ENTRY = 159,
  IDS_R43_RESTORE_FOLDER_ITSELF = 160,
  IDS_R44_SET_DAMAGED = 244,
  IDS_R45_SET_PATH_TOO_LONG = 245,
  IDS_R46_PROFILE_EXISTS = 246,
  IDS_R47_NO_PROFILE_COPY = 247,
  IDS_W03_SETS_LEFT_OUT = 303,
  IDS_W04_PROFILE_COPY = 304,
  IDS_R49_EXCLUDE_PATTERN = 166,
  IDS_R50_PRUNE_KEEP = 167,
  IDS_W05_CONTENT_CHANGED = 170,
  IDS_R38_NOT_IN_TIME_POINT = 238,
  IDS_R39_NOTHING_CHOSEN = 239,
  IDS_R48_NO_VERSION = 248,
  IDS_R51_RCLONE_MISSING = 251,
  IDS_R52_OFFSITE_FAILED = 252,
  IDS_R53_OFFSITE_DAMAGED = 253,
  IDS_R54_NO_OFFSITE = 254,
  IDS_R55_OFFSITE_REMOTE = 255,
  IDS_W06_OFFSITE_UPLOAD = 306,
  IDS_W07_OFFSITE_PRUNE = 307,
};

// The text of a message id; empty when the id is not in the table.
WString MessageText(int id);

// errorText <- the text of id (replacing it). An unknown id leaves it unchanged.
void SetMessage(WString& errorText, int id);
// The text of id with its "%1" replaced by argument.
WString FormatMessage(int id, const WString& argument);
// errorText <- errorText + the file-error text of a failed open or create.
void AppendFileError(WString& errorText, const platform::FileError& error);
// The text of an exception the engine did not expect (may itself throw
// std::bad_alloc).
WString UnexpectedText(std::exception_ptr error);
// Shows message id (W01, W02) in the modal warning box and returns when closed.
void ShowWarningMessage(int id);

// The engine's one exception: 1 = stop asked for by the user, 2 = a failure
// whose text has already been sent. Thrown by value, caught in the run frame.
class CTarnwellException {
 public:
  explicit CTarnwellException(int32_t error) : m_nError(error) {}
  virtual ~CTarnwellException() = default;
  int32_t m_nError;
};

inline constexpr int32_t kStopRequested = 1;
inline constexpr int32_t kFailureReported = 2;

}  // namespace pellum
