// The index of a set file: "<set>.index" beside it, a compact copy of the
// set's entry table (each entry's fields, its two paths at their own length
// instead of two fixed 2048-byte fields), so that browsing a time point reads
// a few dozen bytes per item instead of 4180. The index is optional (a set is
// complete without one, and a set without one is read from its table) and is
// never believed unchecked: it names the tail digest of the seal it was made
// beside, which must be the seal's, its entry count must be the trailer's,
// its own SHA-256 covers every byte after its header, and each entry it gives
// must fit the set's layout like a table entry. docs/archive-format.md has
// the layout.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>

#include "../platform/platform.h"
#include "archive_format.h"

namespace pellum {

// setPath + ".index".
WString IndexPathOf(const WString& setPath);

// Writes the index of a finished, sealed set from its entries in table order.
// False when the seal has no tail digest or the index cannot be written; the
// index is removed then (a set is complete without one).
bool WriteSetIndex(const WString& setPath, const EntryList& entries);

// The same in two steps, so that the body of the index (everything but its
// header) is written on a thread of its own while the set is being finished:
// Start begins the body from the entries (which must stay unchanged until
// Finish or Abandon); Finish, once the set is sealed, writes the header from
// the seal beside the set, or removes the index as WriteSetIndex does.
// Abandon (or destroying an unfinished writer) removes what was written.
// Without a thread (onThread false, or none could be started) Finish writes
// the body too.
class CSetIndexWriter {
 public:
  CSetIndexWriter() = default;
  ~CSetIndexWriter();
  CSetIndexWriter(const CSetIndexWriter&) = delete;
  CSetIndexWriter& operator=(const CSetIndexWriter&) = delete;

  void Start(const WString& setPath, const EntryList& entries, bool onThread = true);
  bool Finish();
  void Abandon();

 private:
  void WriteBody();  // on the thread, or in Finish without one

  WString m_setPath;
  const EntryList* m_entries = nullptr;
  bool m_started = false;
  // The body's; read by Finish only after the thread is joined.
  platform::CFile m_file;
  Digest m_bodyDigest{};
  bool m_bodyWritten = false;
  std::thread m_thread;
};

class CSetIndex {
 public:
  // Opens the index beside setPath and checks it whole: the tail digest and
  // byte count it names, its entry count and the SHA-256 of its body. False
  // when there is none or it does not hold; nothing of it is believed then.
  bool Open(const WString& setPath, const Digest& tailDigest, uint64_t tailBytes, uint64_t entryCount);

  // Hands every entry in table order, with its table position, to apply.
  // False when a record does not decode, the index changed after Open, or
  // apply returns false (an entry that does not hold).
  bool ForEachEntry(const std::function<bool(uint64_t position, ArchiveEntry&& entry)>& apply);

 private:
  platform::CFile m_file;
  uint64_t m_entryCount = 0;
};

}  // namespace pellum
