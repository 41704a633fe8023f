/*
 * Reads small files ahead on stream workers within a byte budget and a file budget. TryQueue
 * charges each file its size, capped at one piece, plus 4096 bytes, records its path and submits
 * the task. Take waits for the task and returns its charge only once, zeroing it so that a second
 * Take changes nothing. Run reads, hashes and compresses the file into the task's own stream
 * buffer and sets an Outcome.
 */
#include "backup/file_prefetch.h"

#include <algorithm>

#include "archive/digest.h"

namespace pellum {

void CFileStreamTask::Run(CWorkerScratch& scratch) noexcept {
  try {
    platform::CFile file;
    if (!file.OpenListed(m_path, m_id, m_mode, &openError)) {
      outcome = Outcome::OpenFailed;
      return;
    }
    // One byte more than the listing said, to notice a file that grew.
    ByteBuffer& content = scratch.Buffer();
    // The first read is sized to the listed size, capped at one piece, plus one byte.
    content.resize(static_cast<size_t>(std::min<uint64_t>(m_expectedSize, kStreamPieceBytes)) + 1);
    size_t filled = 0;
    for (;;) {
      const int64_t n = file.Read(content.data() + filled, content.size() - filled);
      if (n < 0) {
        outcome = Outcome::ReadFailed;
        return;
      }
      filled += static_cast<size_t>(n);
      if (n == 0 || filled < content.size()) break;
      // A full buffer that already holds a piece plus one byte means the file is beyond one piece,
      // so it is too large to read ahead.
      if (content.size() > kStreamPieceBytes) {
        outcome = Outcome::TooLarge;
        return;
      }
      // Otherwise the listed size was too small; for a listed size of 100, the 101-byte buffer
      // filled, so it grows to a piece plus one for the next read.
      content.resize(kStreamPieceBytes + 1);
    }
    file.Close();
    content.resize(filled);
    result.bytesRead = filled;
    result.digest = Sha256Of(content.data(), content.size());
    if (!CompressWholeStream(scratch.Deflater(), content.data(), content.size(), stream)) {
      // The stream is cleared so that a failed task holds no partial output.
      stream = ByteBuffer();
      outcome = Outcome::CodecFailed;
      return;
    }
    outcome = Outcome::Stored;
  } catch (...) {
    stream = ByteBuffer();
    outcome = Outcome::CodecFailed;
  }
}

std::shared_ptr<CFileStreamTask> CFilePrefetch::TryQueue(const WString& path, uint64_t size, platform::FileId id,
                                                        platform::LinkMode mode) {
  // Every file costs a little even when empty, so a run of tiny files is bounded too.
  const uint64_t charge = std::min<uint64_t>(size, kStreamPieceBytes) + 4096;
  // A lone file is admitted even when its charge alone passes kPrefetchBytes, so reading ahead
  // never stalls entirely.
  if (m_files >= kPrefetchFiles || (m_files > 0 && m_bytes + charge > kPrefetchBytes)) return nullptr;
  // A path already being read ahead is refused until Take releases it.
  if (m_paths.count(path) != 0) return nullptr;
  auto task = std::make_shared<CFileStreamTask>(path, size, id, mode);
  task->m_charge = charge;
  m_bytes += charge;
  ++m_files;
  m_paths.insert(path);
  m_workers.Submit(task);
  return task;
}

void CFilePrefetch::Take(CFileStreamTask& task) {
  m_workers.Wait(task);
  if (task.m_charge != 0) {
    m_bytes -= task.m_charge;
    --m_files;
    task.m_charge = 0;
    // Only one copy of the path is erased from the multiset, keeping any other copy that is still
    // counted.
    m_paths.erase(m_paths.find(task.m_path));
  }
}

}  // namespace pellum
