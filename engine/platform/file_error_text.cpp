// The sentences of the file-error table, shared by every backend.
#include "platform/platform.h"

namespace pellum::platform {

namespace {

// Each FileCause maps to one sentence, and %1 marks where the path goes. None has no %1.
const char16_t* SentenceOf(FileCause cause) {
  switch (cause) {
    case FileCause::None: return u"No error occurred.";
    case FileCause::Generic: return u"An unknown error occurred while accessing %1.";
    case FileCause::NotFound: return u"%1 was not found.";
    case FileCause::BadPath: return u"%1 contains an incorrect path.";
    case FileCause::TooManyOpenFiles: return u"Could not open %1 because there are too many open files.";
    case FileCause::AccessDenied: return u"Access to %1 was denied.";
    case FileCause::InvalidFile: return u"An incorrect file handle was associated with %1.";
    case FileCause::RemoveCurrentDir: return u"Could not remove %1 because it is the current directory.";
    case FileCause::DirectoryFull: return u"Could not create %1 because the directory is full.";
    case FileCause::BadSeek: return u"Seek failed on %1";
    case FileCause::HardwareIO: return u"Encountered a hardware I/O error while accessing %1.";
    case FileCause::SharingViolation: return u"Encountered a sharing violation while accessing %1.";
    case FileCause::LockViolation: return u"Encountered a locking violation while accessing %1.";
    case FileCause::DiskFull: return u"Disk full while accessing %1.";
    case FileCause::EndOfFile: return u"Attempted to access %1 past its end.";
    case FileCause::FolderInTheWay: return u"A folder that is not empty stands in the way at %1.";
    case FileCause::LinkInPath: return u"A symbolic link stands at %1; it is not followed.";
    case FileCause::Changed: return u"%1 changed after it was listed (it is no longer the same file).";
  }
  // Reached only by a value outside the named enumerators, such as a cast integer. It gives the
  // Generic sentence.
  return u"An unknown error occurred while accessing %1.";
}

// This is the cap on the final text, in UTF-16 code units.
constexpr size_t kMaxErrorUnits = 1023;

}  // namespace

// Only the first %1 is replaced. For example, NotFound with path "/tmp/a" gives "/tmp/a was not
// found.", and an empty path gives "an unnamed file was not found.".
WString FileErrorText(const FileError& error) {
  const WString sentence = SentenceOf(error.cause);
  const WString path = error.path.empty() ? WString(u"an unnamed file") : error.path;
  WString text;
  const size_t at = sentence.find(u"%1");
  // A sentence without %1 (None) is returned as it is, and the path is ignored.
  if (at == WString::npos) {
    text = sentence;
  } else {
    text = sentence.substr(0, at) + path + sentence.substr(at + 2);
  }
  // A 2000-unit path is cut to 1023 units. If unit 1023 is a high surrogate, it is dropped,
  // leaving 1022 units and no broken pair.
  if (text.size() > kMaxErrorUnits) {
    text.resize(kMaxErrorUnits);
    // Never leave half of a surrogate pair at the cut.
    if (text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
  }
  return text;
}

}  // namespace pellum::platform
