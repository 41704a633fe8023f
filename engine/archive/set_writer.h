// The one writer of set files. A run creates its set here (held exclusively
// for the whole run, never shared), writes the deleted-path records, the
// streams (archive_stream.h writes them at the writer's position) and one
// entry per item in order, then finishes it: entry table, trailer, flush to
// disk, the folder entry made durable, its seal "<set>.sha256" written
// beside it (seal.h; hashed from the bytes as they are written, so the set
// is not read back), then its index "<set>.index" (set_index.h; its body is
// written on a thread of its own beside the table, its header once the set
// is sealed). MakeReadOnly marks a finished set read-only; the run
// does that only once the profile records the set, so a run that dies before
// leaves a set the next run may adopt (complete) or replace (unfinished).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "../platform/platform.h"
#include "archive_format.h"
#include "seal.h"

namespace pellum {

class CSetWriter {
 public:
  CSetWriter() = default;
  // Its file's tap points into it.
  CSetWriter(const CSetWriter&) = delete;
  CSetWriter& operator=(const CSetWriter&) = delete;

  // Creates (or truncates) the set file. R01 for an empty path, R02 + the
  // file-error text when it cannot be created.
  bool Create(const WString& path, WString& errorText);

  platform::CFile& File() { return m_file; }
  const WString& Path() const { return m_path; }
  // The entries so far, in the order they were added: the entry table.
  EntryList& Entries() { return m_entries; }

  // One 2048-byte deleted-path record at the current position; R02 + the
  // generic file-error text on failure.
  bool WriteDeletedPath(std::u16string_view fullPath, WString& errorText);
  // Writes the entry table and the trailer (tableOffset, setKind and
  // archivePath are filled here), flushes the set to disk, closes it and
  // writes its seal. R02 + the file-error text on failure.
  bool Finish(ArchiveTrailer trailer, uint8_t setKind, WString& errorText);

  // Marks a finished set read-only (also against its owner).
  static void MakeReadOnly(const WString& path);

 private:
  platform::CFile m_file;
  WString m_path;
  EntryList m_entries;
  // What the set file's writes feed: the seal, hashed from every byte
  // written since Create, and the writeback of what is written, started
  // every kWritebackBytes so that the flush that finishes the set finds
  // little left to write.
  class CWriteFeed : public platform::CWriteTap {
   public:
    static constexpr uint64_t kWritebackBytes = 32u << 20;
    CWriteFeed(platform::CFile& file, CRunningSeal& seal) : m_file(file), m_seal(seal) {}
    void Written(const void* data, size_t size) override;
    void Moved() override;

   private:
    platform::CFile& m_file;
    CRunningSeal& m_seal;
    uint64_t m_written = 0;      // bytes written in order from the start
    uint64_t m_writtenBack = 0;  // bytes whose writeback has been started
    bool m_inOrder = true;
  };

  // The seal, hashed from every byte written to m_file since Create.
  std::unique_ptr<CRunningSeal> m_seal = std::make_unique<CRunningSeal>();
  std::unique_ptr<CWriteFeed> m_feed;
};

// Creates (or truncates) a set file for writing, held exclusively, and
// removes a seal left beside an unfinished set of that name. R01 for an
// empty path, R02 + file-error text when it cannot be created.
int CreateSetFile(const WString& path, platform::CFile& file, WString& errorText);

}  // namespace pellum
