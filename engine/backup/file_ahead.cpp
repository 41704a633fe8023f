/*
 * Runs one read-ahead task on a stream worker. The task opens the file only as listed, reads it
 * into the worker's scratch buffer, hashes it and compresses it into the buffer the read-ahead
 * lent it. It records a single Outcome, which the run thread checks before using the stream.
 */
#include "backup/file_ahead.h"

#include "archive/digest.h"

namespace pellum {

CFileStreamTask::CFileStreamTask(WString path, uint64_t expectedSize, platform::FileId id,
                                 platform::LinkMode mode)
    : CAheadTask(WholeStreamBound(static_cast<size_t>(expectedSize))),
      m_path(std::move(path)),
      m_expectedSize(expectedSize),
      m_id(id),
      m_mode(mode) {}

void CFileStreamTask::Run(CWorkerScratch& scratch) noexcept {
  try {
    platform::CFile file;
    if (!file.OpenListed(m_path, m_id, m_mode, &openError)) {
      outcome = Outcome::OpenFailed;
      return;
    }
    // One byte more than the listing said, to notice a file that grew.
    ByteBuffer& content = scratch.Buffer();
    // For a listed size of 10 the buffer holds 11 bytes, so any eleventh byte shows that the file
    // grew.
    content.resize(static_cast<size_t>(m_expectedSize) + 1);
    size_t filled = 0;
    for (;;) {
      const int64_t n = file.Read(content.data() + filled, content.size() - filled);
      if (n < 0) {
        outcome = Outcome::ReadFailed;
        return;
      }
      filled += static_cast<size_t>(n);
      // Growth is reported as NotAsListed, so the run thread streams the file itself instead.
      if (filled > m_expectedSize) {
        outcome = Outcome::NotAsListed;
        return;
      }
      if (n == 0 || filled < content.size()) break;
    }
    file.Close();
    result.bytesRead = filled;
    result.digest = Sha256Of(content.data(), filled);
    if (!CompressWholeStream(scratch.Deflater(), content.data(), filled, Buffer())) {
      outcome = Outcome::CodecFailed;
      return;
    }
    outcome = Outcome::Stored;
  } catch (...) {
    // Any exception, such as a failed allocation, becomes CodecFailed, so nothing leaves the
    // noexcept Run.
    outcome = Outcome::CodecFailed;
  }
}

}  // namespace pellum
