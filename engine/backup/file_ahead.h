// Reading, hashing and compressing a small file ahead of the run thread.
//
// The backup's walk hands the next files (up to one piece each) to the run's
// read-ahead (archive/read_ahead.h) as these tasks: a stream worker opens the
// file (not shared, as the storing open always was, and only the file as
// listed), reads it whole into its scratch, takes its SHA-256 and compresses
// it into a complete stream in the pooled buffer the read-ahead lent it. The run thread takes the
// results in its own order, so the set is written exactly as a
// one-file-at-a-time run writes it.
#pragma once

#include <cstdint>

#include "../archive/archive_stream.h"
#include "../archive/read_ahead.h"
#include "../platform/platform.h"

namespace pellum {

class CFileStreamTask : public CAheadTask {
 public:
  enum class Outcome {
    Stored,       // stream and result hold the file's stream
    OpenFailed,   // openError tells why
    ReadFailed,
    NotAsListed,  // longer than listed (it grew since): stream it on the run thread instead
    CodecFailed,
  };

  // True when a file of this size is worth reading ahead (a regular file of
  // at most one piece).
  static bool Fits(uint64_t size) { return size <= kStreamPieceBytes; }

  CFileStreamTask(WString path, uint64_t expectedSize, platform::FileId id, platform::LinkMode mode);
  void Run(CWorkerScratch& scratch) noexcept override;
  const WString* ExclusiveFile() const override { return &m_path; }

  // The file's whole stream, when Stored.
  const ByteBuffer& Stream() const { return Buffer(); }

  Outcome outcome = Outcome::CodecFailed;
  platform::FileError openError;
  StreamResult result;

 private:
  WString m_path;
  uint64_t m_expectedSize;
  platform::FileId m_id;  // the file as listed: another one in its place is not read
  platform::LinkMode m_mode;
};

}  // namespace pellum
