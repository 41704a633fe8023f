// The platform seam: every operating-system call of the engine goes through
// this interface. It speaks in the engine's terms (UTF-16 text, FILETIME,
// attribute words); the POSIX backend lives in posix_*.cpp beside it and a
// Win32 backend can replace it without touching the rest of the engine.
// Nothing outside this folder includes a system header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pellum {

using WString = std::u16string;

namespace platform {

// The path separator of this platform. Windows also takes '/' inside a path
// (IsSeparator); the engine writes kSeparator.
#ifdef _WIN32
inline constexpr char16_t kSeparator = u'\\';
#else
inline constexpr char16_t kSeparator = u'/';
#endif

// ---------------------------------------------------------------- path syntax

// True for a unit that separates path components here ('/' and '\' on
// Windows, '/' on POSIX).
constexpr bool IsSeparator(char16_t c) {
#ifdef _WIN32
  return c == u'\\' || c == u'/';
#else
  return c == u'/';
#endif
}

// The first separator at or after from, the last one at or before before
// (npos: none).
constexpr size_t FindSeparator(std::u16string_view path, size_t from = 0) {
  for (size_t at = from; at < path.size(); ++at) {
    if (IsSeparator(path[at])) return at;
  }
  return std::u16string_view::npos;
}
constexpr size_t FindLastSeparator(std::u16string_view path, size_t before = std::u16string_view::npos) {
  size_t at = before == std::u16string_view::npos || before >= path.size() ? path.size() : before + 1;
  while (at > 0) {
    if (IsSeparator(path[--at])) return at;
  }
  return std::u16string_view::npos;
}

// True for a path that names one place whatever the current folder and
// drive: "/x" on POSIX; "C:\x", "\\server\share\x" and "\\?\..." on Windows.
bool IsAbsolutePath(std::u16string_view path);

// True for a path that could leave the folder it is joined to: absolute, or
// rooted at the current drive ("\x"), or on Windows naming a drive or a
// stream ("C:x", "a:b").
bool IsRootedPath(std::u16string_view path);

// The name of the volume a full path lies on, for a drive folder: "root" for
// a POSIX path, the letter for "C:\...", "server-share" for a network path
// "\\server\share\..." on Windows. A path of no known form gives the
// part before its first colon, or the whole path when it has none.
WString DriveNameOf(std::u16string_view fullPath);

// The rest of a full path below its volume (without leading separators).
std::u16string_view PathBelowVolume(std::u16string_view fullPath);

// ---------------------------------------------------------------- text

// UTF-16 <-> native (UTF-8) names. A native name that is not valid UTF-8
// maps each undecodable byte to a lone surrogate U+DC80..U+DCFF, which
// ToNative maps back, so every name round-trips byte for byte.
std::string ToNative(const WString& text);
WString FromNative(const std::string& text);

// ---------------------------------------------------------------- times

// A FILETIME: 100-nanosecond units since 1601-01-01 UTC.
using FileTime = uint64_t;

struct FileTimes {
  FileTime creation = 0;
  FileTime lastAccess = 0;
  FileTime lastWrite = 0;
};

FileTime CurrentFileTime();

// Broken-down local time of a FILETIME; false when it cannot be converted.
struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
bool ToLocalTime(FileTime time, LocalTime& out);

// ---------------------------------------------------------------- attributes

// Attribute word: low 16 bits are Windows-style bits, high 16 bits carry the
// POSIX st_mode (file type and permission bits) when known.
inline constexpr uint32_t kAttrReadOnly = 0x01;
inline constexpr uint32_t kAttrHidden = 0x02;
inline constexpr uint32_t kAttrSystem = 0x04;
inline constexpr uint32_t kAttrDirectory = 0x10;
inline constexpr uint32_t kAttrArchive = 0x20;
inline constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;

// True when the attribute word describes a symbolic link (high half).
bool IsLinkAttributes(uint32_t attributes);
// True when the attribute word's high half types a device, FIFO or socket.
bool IsSpecialAttributes(uint32_t attributes);

// True when one name (a single path component) matches a glob pattern: "*",
// "?", "[...]" and backslash escapes, as the shell matches a file name ("*"
// matches a leading dot too).
bool MatchesNamePattern(const WString& pattern, const WString& name);

// ---------------------------------------------------------------- errors

// Causes of a failed file operation, as the engine's file-error table names them.
enum class FileCause {
  None,
  Generic,
  NotFound,
  BadPath,
  TooManyOpenFiles,
  AccessDenied,
  InvalidFile,
  RemoveCurrentDir,
  DirectoryFull,
  BadSeek,
  HardwareIO,
  SharingViolation,
  LockViolation,
  DiskFull,
  EndOfFile,
  FolderInTheWay,  // a folder that is not empty stands where a file goes
  LinkInPath,      // a symbolic link stands where a folder or file was expected
  Changed,         // the item is not the one that was listed (swapped meanwhile)
};

struct FileError {
  FileCause cause = FileCause::None;
  WString path;
};

// The sentence of the cause with the path in place of %1 ("an unnamed file"
// when the path is empty), at most 1023 code units.
WString FileErrorText(const FileError& error);

// ---------------------------------------------------------------- lookup

// Which file an entry is on its volume (device and inode on POSIX); two
// lookups that give the same id met the same file.
struct FileId {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileId&) const = default;
};

// What a lookup or a folder listing reports about one entry.
struct FindData {
  WString name;  // final name, as the file system spells it
  uint32_t attributes = 0;
  uint64_t size = 0;  // 0 for folders
  FileTimes times;
  FileId id;
};

enum class LinkMode { Follow, NoFollow };

// Looks up one path (no wildcard). Follow describes what a link points to
// (used for sources); NoFollow describes the link itself. Sockets, FIFOs and
// devices are reported as not found.
bool FindPath(const WString& path, FindData& out, LinkMode mode);

// Lists the entries of a folder in the order the file system returns them,
// without "." and "..", leaving out sockets, FIFOs and devices. Links are
// reported as links (never followed).
class CFolderListing {
 public:
  CFolderListing() = default;
  ~CFolderListing();
  CFolderListing(const CFolderListing&) = delete;
  CFolderListing& operator=(const CFolderListing&) = delete;

  bool Open(const WString& folder);
  // Opens a folder met in a walk: a link in its place is never followed, and
  // the folder opened must be the one listed (same id), else false with
  // *changed set (the folder was swapped after it was listed).
  bool OpenListed(const WString& folder, const FileId& listed, bool* changed = nullptr);
  bool Next(FindData& out);
  void Close();

 private:
#ifndef _WIN32
  bool Adopt(int fd, const std::string& native);
#endif

  void* m_handle = nullptr;
  std::string m_folder;
};

class CFile;

// An open folder. Every operation names one entry of it by its final name (no
// separator): the folder cannot be swapped for another under a running
// operation, and a link standing in the name is never followed.
class CFolderHandle {
 public:
  CFolderHandle() = default;
  ~CFolderHandle();
  CFolderHandle(const CFolderHandle&) = delete;
  CFolderHandle& operator=(const CFolderHandle&) = delete;
  CFolderHandle(CFolderHandle&& other) noexcept;
  CFolderHandle& operator=(CFolderHandle&& other) noexcept;

  // Opens a folder by path. Follow resolves links anywhere in the path (a
  // folder the user chose); NoFollow refuses a link as its last component.
  bool Open(const WString& path, LinkMode mode, FileError* error = nullptr);
  // Opens the folder `name` of parent; a link there fails with LinkInPath.
  bool OpenChild(const CFolderHandle& parent, const WString& name, FileError* error = nullptr);
  // Opens a path of several components below root, none of them a link
  // (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel has
  // it, else one component at a time). LinkInPath when a link is met.
  bool OpenBelow(const CFolderHandle& root, const WString& relative, FileError* error = nullptr);
  bool IsOpen() const;
  void Close();
  // The path the folder was opened by (for texts).
  const WString& Path() const { return m_path; }
  WString PathOf(const WString& name) const;

  // Describes entry `name` (a link as a link; devices, FIFOs and sockets too).
  bool Find(const WString& name, FindData& out) const;
  // Creates folder `name` (owner-only until its attributes are applied);
  // an existing folder (not a link) counts as success.
  bool CreateFolder(const WString& name, FileError* error = nullptr) const;
  // Removes a file or link `name` (a folder is refused).
  bool DeleteEntry(const WString& name, FileError* error = nullptr) const;
  // Removes the empty folder `name`.
  bool DeleteFolder(const WString& name, FileError* error = nullptr) const;
  // Renames `from` over `to`, both in this folder, atomically.
  bool Rename(const WString& from, const WString& to, FileError* error = nullptr) const;
  // Sets times of entry `name` itself (a link's own times).
  bool SetTimes(const WString& name, const FileTimes& times) const;
  // Applies permission bits (high half of an attribute word, or the
  // read-only rule) to `name`; a link is left alone.
  bool SetAttributes(const WString& name, uint32_t attributes) const;
  bool CreateLink(const WString& name, const std::string& target, FileError* error = nullptr) const;
  bool ReadLinkTarget(const WString& name, std::string& target) const;
  // Removes the regular file `name` when no open file holds a lock on it (its
  // writer has ended); false when it is held, gone or not a regular file.
  bool DeleteUnheld(const WString& name) const;
  // Makes the folder's entries durable.
  bool Sync() const;

 private:
  friend class CFile;
  // Takes fd (just opened for path) in place of the folder held now; a
  // failed open (fd < 0, errno set) leaves the handle as it is.
#ifdef _WIN32
  // Takes an open folder handle (null: the open failed, GetLastError set).
  bool Take(void* handle, const WString& path, FileError* error);

  void* m_handle = nullptr;
#else
  bool Take(int fd, const WString& path, FileError* error);

  int m_fd = -1;
#endif
  WString m_path;
};

// An advisory lock on a lock file, held until Release or the end of the
// process (the kernel releases it then, so it never goes stale).
class CLockFile {
 public:
  CLockFile() = default;
  ~CLockFile();
  CLockFile(const CLockFile&) = delete;
  CLockFile& operator=(const CLockFile&) = delete;

  // Creates the lock file when missing (owner-only, no link followed) and
  // takes an exclusive lock without waiting: SharingViolation when another
  // holder has it.
  bool Acquire(const WString& path, FileError* error = nullptr);
  bool Held() const;
  void Release();

 private:
#ifdef _WIN32
  void* m_handle = nullptr;
#else
  int m_fd = -1;
#endif
};

// ---------------------------------------------------------------- files

enum class Access { Read, Write, ReadWrite };
enum class Disposition {
  OpenExisting,    // fail when missing
  CreateAlways,    // create, or truncate an existing file
  OpenAlways,      // open, or create when missing
};
enum class Share {
  None,        // exclusive lock: nobody else may open it through the engine
  Read,        // shared lock: other readers only
  ReadWrite,   // no lock
};
enum class SeekOrigin { Begin, Current, End };

// Sees every byte written through a file, in the order written (a set's
// seal is hashed this way while the set is written). Moved is told when the
// position changes other than by writing, or a write fails part-way: from
// then on the bytes seen no longer describe the file.
class CWriteTap {
 public:
  virtual ~CWriteTap() = default;
  virtual void Written(const void* data, size_t size) = 0;
  virtual void Moved() = 0;
};

class CFile {
 public:
  CFile() = default;
  ~CFile();
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  CFile(CFile&& other) noexcept;
  CFile& operator=(CFile&& other) noexcept;

  // Opens a regular file. Opening an existing file whose owner write bit is
  // clear for writing (CreateAlways included) fails with access denied,
  // whatever the caller's privileges. Share None and Read take an exclusive or
  // shared lock; a conflicting lock fails with a sharing violation. An existing
  // file is truncated by CreateAlways only after the lock is taken.
  // Files the engine creates are owner-only (0600 on POSIX) until their
  // attributes are applied. A file this call creates with a lock is checked
  // to still stand at its name once locked (DeleteUnheld of another process
  // may have removed it in between): SharingViolation when it does not.
  // With NoFollow a link in the file's own place is not followed (LinkInPath).
  bool Open(const WString& path, Access access, Disposition disposition, Share share,
            FileError* error = nullptr, LinkMode link = LinkMode::Follow);
  // Opens entry `name` of an open folder; a link in its place is never
  // followed (LinkInPath).
  bool OpenIn(const CFolderHandle& folder, const WString& name, Access access, Disposition disposition,
              Share share, FileError* error = nullptr);
  // Opens a new, empty file for writing in `folder` that has no name yet
  // (owner-only): no other process can see, open or remove it, and it is
  // gone when closed unless LinkInto named it first. `name` is the name it
  // is meant for (Path() and texts). False, touching nothing, where the
  // system or the folder's file system has no unnamed files, or on error:
  // the caller then makes a named file.
  bool OpenUnnamedIn(const CFolderHandle& folder, const WString& name, FileError* error = nullptr);
  // Gives a file opened by OpenUnnamedIn the name `name` in `folder` (the
  // folder it was opened in); Path() stays the one it was opened for. Never
  // replaces anything: when something stands at that name it fails with
  // nameTaken set and touches nothing. A failure for any other reason makes
  // later OpenUnnamedIn calls of the process fail.
  bool LinkInto(const CFolderHandle& folder, const WString& name, bool& nameTaken, FileError* error = nullptr);
  // Opens a file met in a walk for reading (not shared): a link in its place
  // is not followed unless mode is Follow (a source itself), and the file
  // opened must be a regular file with the listed id, else Changed.
  bool OpenListed(const WString& path, const FileId& listed, LinkMode mode, FileError* error = nullptr);
  bool IsOpen() const;

  // Reads up to size bytes; returns the count read (0 at the end), -1 on error.
  int64_t Read(void* buffer, size_t size);
  // Reads exactly size bytes; false on error or when the file ends first.
  bool ReadExact(void* buffer, size_t size);
  // Reads exactly size bytes at offset without moving the position; safe
  // from several threads at once. False on error or when the file ends first.
  bool ReadExactAt(uint64_t offset, void* buffer, size_t size) const;
  bool Write(const void* buffer, size_t size);
  bool Seek(int64_t offset, SeekOrigin origin);
  int64_t Position() const;
  int64_t Length() const;
  // Makes the written data durable (fsync).
  bool Sync();
  // Starts writing bytes [offset, offset + length) to disk without waiting
  // for them, so that a later Sync has less left to wait for. Only a hint:
  // false where the system has no such call.
  bool StartWriteback(uint64_t offset, uint64_t length);
  // Sets last-access and last-write times; a time of 0 is left unchanged.
  bool SetTimes(const FileTimes& times);
  bool GetTimes(FileTimes& times) const;
  // Applies permission bits as CFolderHandle::SetAttributes does.
  bool SetAttributes(uint32_t attributes);
  bool Close();

  const WString& Path() const { return m_path; }
  // Every later successful Write is shown to tap (nullptr: none); a Seek or
  // a failed Write tells it Moved. The tap is not owned and stays with the
  // file across a move.
  void SetWriteTap(CWriteTap* tap) { m_tap = tap; }
  // The cause of the last failed Write, Sync or Close (None when none failed),
  // so that a full disk is reported as such.
  FileCause LastError() const { return m_lastError; }

 private:
#ifdef _WIN32
  bool Failed(unsigned long err);
  bool OpenNative(const WString& path, const std::u16string& native, Access access, Disposition disposition,
                  Share share, bool noFollow, FileError* error);

  void* m_handle = nullptr;
  // The position of Read, Write and Seek. Every transfer names its offset
  // (the system's own file pointer moves with ReadExactAt too, which must
  // leave the position alone).
  int64_t m_position = 0;
#else
  bool Failed(int err);
  bool OpenAt(int dirfd, const WString& path, const std::string& native, Access access, Disposition disposition,
              Share share, bool noFollow, FileError* error);

  int m_fd = -1;
#endif
  WString m_path;
  FileCause m_lastError = FileCause::None;
  CWriteTap* m_tap = nullptr;
};

// ---------------------------------------------------------------- file system

// Attribute word of a path (NoFollow by default), kInvalidAttributes on failure.
uint32_t GetAttributes(const WString& path, LinkMode mode = LinkMode::NoFollow);
// Applies an attribute word: permission bits from the high half when present,
// else read-only maps to removing write permission (and its absence restores
// the owner's write permission). Links are left alone.
bool SetAttributes(const WString& path, uint32_t attributes);

// Sets last-access and last-write times (a creation time cannot be set here);
// a time of 0 is left unchanged. A link gets its own times, not its target's.
bool SetTimes(const WString& path, const FileTimes& times);

// True when path (not followed) is a regular file whose owner write bit is
// clear: such a file is never truncated, written or deleted by the engine.
bool IsWriteProtected(const WString& path);

bool PathExists(const WString& path);  // anything at the path, links included
bool IsFolder(const WString& path);    // a folder (links followed)

// Creates one folder; an existing folder counts as success.
bool CreateFolder(const WString& path, FileError* error = nullptr);
// Creates a folder and every missing folder above it.
bool CreateFolderTree(const WString& path, FileError* error = nullptr);
// Deletes a file or link; refuses a file whose owner write bit is clear.
bool DeleteFile(const WString& path, FileError* error = nullptr);
// Removes an empty folder.
bool DeleteFolder(const WString& path, FileError* error = nullptr);
// Renames, replacing an existing target atomically.
bool RenameFile(const WString& from, const WString& to, FileError* error = nullptr);
// Makes a folder's entries (renames, creations) durable.
bool SyncFolder(const WString& path);

// Symbolic links.
bool ReadLinkTarget(const WString& path, std::string& target);
bool CreateLink(const WString& path, const std::string& target, FileError* error = nullptr);

// Bytes available to the caller on the volume holding path; false when unknown.
bool FreeBytes(const WString& path, uint64_t& bytes);

// The per-user local application data folder ($XDG_DATA_HOME, else
// ~/.local/share); empty when neither can be found.
WString LocalAppDataFolder();

// ---------------------------------------------------------------- programs

// How a program run by RunProgram ended.
struct ProgramResult {
  bool started = false;  // false: it could not be started (not installed)
  int exitCode = -1;     // its exit status; -1 when a signal ended it
  bool stopped = false;  // ended because the stop predicate asked for it
  std::string output;    // its standard output, bytes (at most 64 MiB kept)
};

struct ProgramOptions {
  // Each line the program writes to standard error, as it comes.
  std::function<void(const WString& line)> onErrorLine;
  // Asked a few times a second while it runs; true ends it (SIGTERM, then
  // SIGKILL after two seconds).
  std::function<bool()> stop;
};

// Runs a program found on PATH with its arguments (no shell between), with
// an empty standard input, in a process group of its own (a Ctrl-C of the
// terminal reaches the caller, which decides), and waits for its end. The
// program inherits the environment, so its own configuration stays its own.
void RunProgram(const std::vector<WString>& arguments, const ProgramOptions& options, ProgramResult& result);

// ---------------------------------------------------------------- warning box

using WarningHandler = void (*)(const char16_t* text, void* context);
void SetWarningHandler(WarningHandler handler, void* context);
// Shows a modal warning with one OK button on the calling thread and returns
// when it is closed. Without a handler the text goes to standard error.
void ShowWarning(const WString& text);

}  // namespace platform
}  // namespace pellum
