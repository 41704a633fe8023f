/*
 * Maps the engine's numeric message ids to fixed UTF-16 texts and builds error strings from them.
 * Every lookup goes through one linear scan of a constant table, and each helper decides what an
 * unknown id yields: empty text, an untouched buffer or an empty warning. Callers compose error
 * text in steps, setting a message and then appending detail, so whether a table text ends in a
 * space decides how the pieces join. Exceptions the engine did not expect are also turned into
 * text here.
 */
#include "messages.h"

#include <new>

namespace pellum {
namespace {

// Pairs an id with its text. The table's ids are not in ascending order (244 comes before 166), so
// lookup has to scan.
struct Message {
  int id;
  // Points at a string literal with static storage, so pointers returned by Find stay valid for
  // the program's whole run.
  const char16_t* text;
};

// The engine's string table. The code at the start of each text is part of it.
constexpr Message kMessages[] = {
    {IDS_R01_DESTINATION_EMPTY, u"Error R01:Destination file is empty."},
    {IDS_R02_CREATE_DESTINATION, u"Error R02:Fail to create destination file. "},
    {IDS_R03_OPEN_SETTINGS, u"Error R03:Fail to open backup settings file."},
    {IDS_R04_SETTINGS_EMPTY, u"Error R04:Backup setting is empty."},
    {IDS_R07_PATH_EMPTY, u"Error R07:Directory or file path is empty."},
    {IDS_R08_OPEN_FILE, u"Error R08:Fail to open file."},
    {IDS_R09_FILE_PATH_EMPTY, u"Error R09:File path is empty."},
    {IDS_R10_OPEN_COMPRESS, u"Error R10:Fail to open target file to be compressed."},
    {IDS_R11_DEFLATE, u"Error R11:Fail to deflate target file."},
    {IDS_R12_RECOVERY_DIR_EMPTY, u"Error R12:Recovery destination directory path is empty."},
    {IDS_R13_RECOVERY_SPACE, u"Error R13:Recovery path's free space is not enough."},
    {IDS_W01_RECOVERY_SPACE,
     u"Warning W01:Recovery path's free space may be not enough, because temporary files are generated."},
    {IDS_R14_INFLATE, u"Error R14:Fail to inflate the file."},
    {IDS_R15_CLOSE_DIRECTORY, u"Error R15:Fail to close directory's handle."},
    {IDS_R16_DISK_NAME_EMPTY, u"Error R16:Disk name is empty."},
    {IDS_R17_RELATIVE_EMPTY, u"Error R17:File relative path is empty."},
    {IDS_R18_DIRECTORY_EMPTY, u"Error R18:Directory path is empty."},
    {IDS_R19_CREATION_TIME, u"Error R19:Fail to get creation time."},
    {IDS_R20_LAST_WRITE_TIME, u"Error R20:Fail to get last write time."},
    {IDS_R21_LAST_ACCESS_TIME, u"Error R21:Fail to get last access time."},
    {IDS_R22_CHECKSUM, u"Error R22:Fail to get file checksum."},
    {IDS_R23_ADD_DIRECTORY, u"Error R23:Fail to add directory information."},
    {IDS_R24_ADD_FILE, u"Error R24:Fail to add file information."},
    {IDS_R25_OPEN_RECOVERY_SOURCE, u"Error R25:Fail to open recovery source file."},
    {IDS_R26_FIND_FILE, u"Error R26:Fail to find the file."},
    {IDS_R27_SOURCE_EMPTY, u"Error R27:Backup source is empty."},
    {IDS_R28_FIND_SOURCE, u"Error R28:Fail to find backup source."},
    {IDS_R29_OPEN_INCREMENTAL, u"Error R29:Fail to open incremental backup destination file."},
    {IDS_R30_OPEN_FULL, u"Error R30:Fail to open last file full backup destination file."},
    {IDS_R31_VERSION_INCOMPLETE, u"Error R31:Backup version is incomplete."},
    {IDS_R32_RECOVERY_SOURCE_EMPTY, u"Error R32:Recovery source is empty."},
    {IDS_R33_OPEN_VISITED,
     u"Error R33:Fail to open recovery destination file that visited in incremental and differential "
     u"backup recovery."},
    {IDS_W02_BACKUP_SPACE,
     u"Warning W02:Backup path free space size may be not enough, because tempoary file could be generated."},
    {IDS_R34_BACKUP_SPACE, u"Error R34:Backup path free space is not enough."},
    {IDS_R35_BACKUP_PATH_EMPTY, u"Error R35:Backup path is empty."},
    {IDS_R36_CHAIN_INCOMPLETE, u"Error R36:Backup version chain is incomplete."},
    {IDS_R37_PATH_SIZE, u"Error R37:Fail to get file or directory size"},
    {IDS_R40_PROFILE_IN_USE,
     u"Error R40:The profile \"%1\" is in use by another backup or restore; try again when it has ended."},
    {IDS_R41_LINK_IN_PATH, u"Error R41:Fail to restore the entry through a symbolic link."},
    {IDS_R42_SPECIAL_ENTRY, u"Error R42:Devices, FIFOs and sockets are not restored."},
    {IDS_R43_RESTORE_FOLDER_ITSELF, u"Error R43:The entry names the restore folder itself and is not restored."},
    {IDS_R44_SET_DAMAGED, u"Error R44:Backup set file is damaged."},
    {IDS_R45_SET_PATH_TOO_LONG, u"Error R45:Destination folder makes backup set file paths too long."},
    {IDS_R46_PROFILE_EXISTS, u"Error R46:A backup profile of this name exists already."},
    {IDS_R47_NO_PROFILE_COPY, u"Error R47:Fail to find a backup profile copy."},
    {IDS_W03_SETS_LEFT_OUT, u"Warning W03:Some backup set files cannot be used and are left out."},
    {IDS_W04_PROFILE_COPY, u"Warning W04:Fail to write the backup profile copy beside the backup set files. "},
    {IDS_R49_EXCLUDE_PATTERN, u"Error R49:Exclude pattern is invalid."},
    {IDS_R50_PRUNE_KEEP, u"Error R50:At least one version chain must be kept."},
    {IDS_W05_CONTENT_CHANGED,
     u"Warning W05:content changed without a new modification time: possible disk corruption."},
    {IDS_R38_NOT_IN_TIME_POINT, u"Error R38:The path is not in the backup at this time point: "},
    {IDS_R39_NOTHING_CHOSEN, u"Error R39:No file or folder is chosen to restore."},
    {IDS_R48_NO_VERSION, u"Error R48:No time point of the profile holds the path: "},
    {IDS_R51_RCLONE_MISSING,
     u"Error R51:Fail to start rclone, which carries the offsite copy; install the rclone package."},
    {IDS_R52_OFFSITE_FAILED, u"Error R52:Fail to copy to or from the offsite copy."},
    {IDS_R53_OFFSITE_DAMAGED, u"Error R53:A file of the offsite copy does not match its seal."},
    {IDS_R54_NO_OFFSITE, u"Error R54:The backup profile has no offsite copy."},
    {IDS_R55_OFFSITE_REMOTE, u"Error R55:The offsite copy is not a valid rclone remote path."},
    {IDS_W06_OFFSITE_UPLOAD,
     u"Warning W06:Fail to copy the backup offsite; the backup itself is complete, and the next run copies "
     u"what is missing. "},
    {IDS_W07_OFFSITE_PRUNE, u"Warning W07:Fail to remove the pruned backup set files from the offsite copy. "},
};

// Returns the first entry with a matching id, or null; with duplicate ids the earlier entry wins.
const char16_t* Find(int id) {
  for (const Message& message : kMessages)
    if (message.id == id) return message.text;
  return nullptr;
}

}  // namespace

// Copies the literal into a new WString, so callers may change the result freely.
WString MessageText(int id) {
  const char16_t* text = Find(id);
  return text ? WString(text) : WString();
}

// Replaces rather than appends, so file-error detail must be added after this call, as the offsite
// code does with AppendFileError.
void SetMessage(WString& errorText, int id) {
  if (const char16_t* text = Find(id)) errorText = text;
}

WString FormatMessage(int id, const WString& argument) {
  WString text = MessageText(id);
  // Only the first "%1" is filled, and a second one would stay literal. For example, R40 with
  // argument Docs gives "Error R40:The profile \"Docs\" is in use by another backup or restore;
  // try again when it has ended."
  const size_t at = text.find(u"%1");
  // When the text has no "%1" or the id is unknown, the argument is dropped.
  if (at != WString::npos) text.replace(at, 2, argument);
  return text;
}

void AppendFileError(WString& errorText, const platform::FileError& error) {
  // No separator is added. R02's trailing space separates the detail, while R03, which has none,
  // runs straight into it.
  errorText += platform::FileErrorText(error);
}

// Expects a pointer that holds an exception; rethrowing it lets the catch clauses below choose the
// wording by type.
WString UnexpectedText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return u"The engine ran out of memory.";
  } catch (const std::exception& e) {
    // what() is converted from the native encoding with platform::FromNative before joining.
    return u"Unexpected engine failure: " + platform::FromNative(e.what());
  } catch (...) {
    // Anything not derived from std::exception, CTarnwellException included, gets this bare
    // sentence.
    return u"Unexpected engine failure.";
  }
}

// An unknown id shows an empty warning, since MessageText returns empty text for it.
void ShowWarningMessage(int id) { platform::ShowWarning(MessageText(id)); }

}  // namespace pellum
