#include "backup/source_survey.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace pellum {

namespace {

// The folders found but not yet listed, shared by the threads. A thread
// takes the one found last (the walk stays deep, so few wait at a time),
// lists it, and adds the subfolders it met; the survey is over when none
// is left and no thread is listing one.
class CFolderQueue {
 public:
  // The next folder to list; false when the survey is over (or failed).
  bool Take(CWalkCursor::ListingOf& folder) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return !m_folders.empty() || m_listing == 0 || m_failure; });
    if (m_folders.empty() || m_failure) return false;
    folder = std::move(m_folders.back());
    m_folders.pop_back();
    ++m_listing;
    return true;
  }
  // A folder listed: the subfolders it held join the queue.
  void Listed(std::vector<CWalkCursor::ListingOf>& found) {
    {
      std::lock_guard lock(m_mutex);
      --m_listing;
      for (auto& folder : found) m_folders.push_back(std::move(folder));
    }
    found.clear();
    m_changed.notify_all();
  }
  // Subfolders of the source's own listing, before any thread takes one.
  void Add(std::vector<CWalkCursor::ListingOf>& found) {
    ++m_listing;
    Listed(found);
  }
  void Fail(std::exception_ptr failure) {
    {
      std::lock_guard lock(m_mutex);
      if (!m_failure) m_failure = failure;
    }
    m_changed.notify_all();
  }
  std::exception_ptr Failure() const { return m_failure; }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<CWalkCursor::ListingOf> m_folders;
  unsigned m_listing = 0;  // folders being listed
  std::exception_ptr m_failure;
};

// Hands every step of `walk` to the sink, keeping the folders it meets.
void Drain(CWalkCursor& walk, CSurveySink& sink, std::vector<CWalkCursor::ListingOf>& found) {
  for (WalkStep step; walk.Next(step);) {
    if (step.kind == WalkStep::Kind::Folder && !walk.EntersLastFolder()) {
      found.push_back({step.path, step.parent, step.data.id});
    }
    sink.Take(step);
  }
}

void ListFolders(CFolderQueue& queue, const CWalkExclusions* exclusions, CSurveySink& sink) {
  try {
    std::vector<CWalkCursor::ListingOf> found;
    for (CWalkCursor::ListingOf folder; queue.Take(folder);) {
      CWalkCursor walk(std::move(folder), exclusions);
      Drain(walk, sink, found);
      queue.Listed(found);
    }
  } catch (...) {
    queue.Fail(std::current_exception());
  }
}

}  // namespace

void SurveySource(const WString& source, const CWalkExclusions* exclusions, CSurveySink& first,
                  CSurveySink* second) {
  CFolderQueue queue;
  {
    // The source itself and its own listing, on this thread.
    const std::vector<WString> sources{source};
    CWalkCursor walk(sources, CWalkCursor::Mode::Survey, exclusions);
    walk.EnterNoFolders();
    std::vector<CWalkCursor::ListingOf> found;
    Drain(walk, first, found);
    if (found.empty()) return;
    queue.Add(found);
  }
  std::thread helper;
  if (second) {
    try {
      helper = std::thread([&] { ListFolders(queue, exclusions, *second); });
    } catch (const std::system_error&) {
      // No second thread: this one lists every folder.
    }
  }
  ListFolders(queue, exclusions, first);
  if (helper.joinable()) helper.join();
  if (queue.Failure()) std::rethrow_exception(queue.Failure());
}

}  // namespace pellum
