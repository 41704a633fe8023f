// The one reader of set files. Every part of the engine that reads a set
// (the base state of a backup, the restore map, the full restore, and later
// browsing) opens it here and sees it through the replay interface: the
// deleted paths in order, then the added entries, then the changed entries
// (every entry of a full set counts as added). Nothing is believed before it
// is checked: the trailer against the file's length, each record against
// the set's layout, a window of the table at a time (no table is held whole
// unless asked for). Streams are read by position, so readers on other
// threads never move the file.
#pragma once

#include <cstdint>
#include <functional>

#include "../platform/platform.h"
#include "archive_format.h"
#include "digest.h"
#include "set_index.h"

namespace pellum {

class CBackgroundDigest;

class CSetReader {
 public:
  // What a replay hands over; the default members ignore everything.
  class CReplay {
   public:
    virtual ~CReplay() = default;
    virtual void Deleted(WString&& fullPath) { (void)fullPath; }
    virtual void Added(ArchiveEntry&& entry) { (void)entry; }
    virtual void Changed(ArchiveEntry&& entry) { (void)entry; }
  };

  // The kind of set a reader expects; a set of another kind counts as damaged.
  enum class Expect { Any, Full, Incremental, Later /* incremental or differential */ };

  // Opens the set for reading (shared with other readers) and checks its
  // trailer. On failure errorText is message `messageId` followed by the
  // cause of a failed open, or by "past its end" for a file whose trailer
  // does not fit its length or whose kind is not the one expected.
  // Where the entries come from: the set's own table (checked against its
  // seal in the same pass that reads it: Replay and ReadTable fail with R44
  // before they return when the table or trailer does not match), or the
  // index beside it when that is sound (set_index.h), else the table. Only
  // browsing and the base state of a backup (from a full set) take the index;
  // restores read the table. Streams: the table is
  // not read at all (the caller reads streams of entries it took from a
  // checked table before, each stream checked by its own digest).
  enum class Table { Own, IndexWhenSound, Streams };

  bool Open(const WString& path, int messageId, WString& errorText, Expect expect = Expect::Any,
            Table table = Table::Own);
  // True when the entries come from the set's index.
  bool FromIndex() const { return m_fromIndex; }

  const ArchiveTrailer& Trailer() const { return m_trailer; }
  const WString& Path() const { return m_path; }
  platform::CFile& File() { return m_file; }
  const platform::CFile& File() const { return m_file; }

  // Opening a set only to survey it (verify): the file and its trailer are
  // read, nothing is judged; the outcome says how far the reading got. With
  // Read, Trailer() and Length() hold what the file says, fitting or not.
  enum class Survey { CannotOpen, NoLength, TooShort, TrailerUnreadable, TrailerUnterminated, Read };
  Survey OpenToSurvey(const WString& path, platform::FileError& openError);
  uint64_t Length() const { return m_length; }

  // Every deleted-path record in order while apply says true; false when a
  // record does not read (after the ones before it were handed over).
  bool ForEachDeletedPath(const std::function<bool(WString&& fullPath)>& apply);
  // Every record of the set's own table in order, a window at a time,
  // decoded but not judged: entry is null for a record whose path field has
  // no terminator. False when the table cannot be read or apply said false.
  // With digest, every record's bytes are fed to it in order.
  bool ForEachRecord(const std::function<bool(uint64_t position, ArchiveEntry* entry)>& apply,
                     CBackgroundDigest* digest = nullptr);

  // Hands every record to replay in set order. False, with the damaged-set
  // text, at the first record that does not read or check; what was handed
  // over before stays handed over.
  bool Replay(CReplay& replay, WString& errorText);
  // The whole entry table, checked, before anything else is done with it.
  bool ReadTable(EntryList& entries, WString& errorText);
  // errorText <- the damaged-set text of this set.
  void SetDamaged(WString& errorText) const;

 private:
  // Takes the seal's tail note to check while the table is read; false with
  // R44 when the seal itself says the set is damaged.
  bool ExpectTail(WString& errorText);
  // The set's own table in one pass of positioned reads, each record checked
  // against the layout and, when a tail is expected, hashed with the trailer.
  bool ForEachOwnEntry(const std::function<bool(uint64_t position, ArchiveEntry&& entry)>& apply);
  // The verdict of a table pass: R44 when the seal says the table does not
  // hold (that comes before any damaged-record text), else the damaged-set
  // text when the pass failed.
  bool TableVerdict(bool read, WString& errorText);
  // Every entry of the table (or the index) in table order, with its position.
  bool ForEachEntry(const std::function<bool(uint64_t position, ArchiveEntry&& entry)>& apply);

  platform::CFile m_file;
  CSetIndex m_index;
  bool m_fromIndex = false;
  bool m_tailExpected = false;  // the seal has a tail note for this table
  bool m_tailMatched = false;   // the last table pass hashed to it
  Digest m_tailDigest{};
  ArchiveTrailer m_trailer;
  uint64_t m_length = 0;
  WString m_path;
  int m_messageId = 0;
};

}  // namespace pellum
