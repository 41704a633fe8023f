#include "backup/known_files.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "archive/set_reader.h"
#include "archive/read_ahead.h"
#include "backup/checksum.h"
#include "backup/table_seal_check.h"
#include "messages.h"

namespace pellum {

KnownItem KnownItem::Of(const ArchiveEntry& entry) {
  KnownItem item;
  item.checksum = entry.checksum;
  item.attributes = entry.attributes;
  item.lastWriteTime = entry.lastWriteTime;
  item.fileSize = entry.fileSize;
  return item;
}

void CKnownFiles::Forget(std::u16string_view path) {
  const auto it = m_map.find(path);
  if (it != m_map.end()) m_map.erase(it);
}

void CKnownFiles::Learn(std::u16string_view path, const KnownItem& item, bool replace) {
  Join(path, item, replace, false);
}

void CKnownFiles::LearnKey(std::u16string_view key, const KnownItem& item, bool replace) {
  Join(key, item, replace, true);
}

void CKnownFiles::Join(std::u16string_view path, const KnownItem& item, bool replace, bool isKey) {
  const auto it = m_map.lower_bound(path);
  if (it != m_map.end() && !PathKeyLess()(path, it->first)) {
    if (replace) it->second = item;
    return;
  }
  // A path not known yet is copied only now (a key is one already).
  m_map.emplace_hint(it, isKey ? path : KeyOf(path), item);
}

void CKnownFiles::Clear() {
  m_map.clear();
  m_paths.Clear();
}

std::u16string_view CKnownFiles::KeyOf(std::u16string_view path) {
  if (m_scan) {
    const auto it = m_scan->find(path);
    if (it != m_scan->end()) return it->first;
  }
  return m_paths.Add(path);
}

namespace {

// The base state as the replay of the chain's sets: deleted paths leave it,
// added entries join it (an existing key stays), changed entries replace
// what is known of their paths.
class CKnownReplay : public CSetReader::CReplay {
 public:
  explicit CKnownReplay(CKnownFiles& known) : m_known(known) {}
  void Deleted(WString&& fullPath) override { m_known.Forget(fullPath); }
  void Added(ArchiveEntry&& entry) override { m_known.Learn(entry.fullPath(), KnownItem::Of(entry), false); }
  void Changed(ArchiveEntry&& entry) override { m_known.Learn(entry.fullPath(), KnownItem::Of(entry), true); }

 private:
  CKnownFiles& m_known;
};

// The full set replayed on a second thread, which also finds the key of
// each entry's path (a search of the scan), while the run thread adds the
// entries to the state by those keys, in set order: the two searches of an
// entry (the scan's, the state's) run at once. Without a second thread the
// replay runs on the run thread, each batch added as it fills.
class CKeyedReplay : public CSetReader::CReplay {
 public:
  explicit CKeyedReplay(CKnownFiles& known) : m_known(known) {}
  ~CKeyedReplay() override { Abandon(); }
  CKeyedReplay(const CKeyedReplay&) = delete;
  CKeyedReplay& operator=(const CKeyedReplay&) = delete;

  void Deleted(WString&& fullPath) override { Push(Op::Forget, m_known.KeyOf(fullPath), KnownItem()); }
  void Added(ArchiveEntry&& entry) override { Push(Op::Learn, m_known.KeyOf(entry.fullPath()), KnownItem::Of(entry)); }
  void Changed(ArchiveEntry&& entry) override {
    Push(Op::Replace, m_known.KeyOf(entry.fullPath()), KnownItem::Of(entry));
  }

  // Replays the set open in `reader` into the state; Replay's result.
  bool Run(CSetReader& reader, WString& errorText) {
    try {
      m_thread = std::thread([&] { Replay(reader); });
    } catch (const std::system_error&) {
      m_inline = true;
      Replay(reader);  // every batch added as it filled: none is left waiting
    }
    for (;;) {
      std::vector<Step> batch;
      {
        std::unique_lock lock(m_mutex);
        m_arrived.wait(lock, [&] { return !m_ready.empty() || m_done; });
        if (m_ready.empty()) break;
        batch = std::move(m_ready.front());
        m_ready.pop_front();
      }
      m_room.notify_one();
      Apply(batch);
    }
    if (m_thread.joinable()) m_thread.join();
    if (m_failure) std::rethrow_exception(m_failure);
    errorText = m_errorText;
    return m_read;
  }

 private:
  enum class Op : uint8_t { Learn, Replace, Forget };
  struct Step {
    std::u16string_view key;
    KnownItem item;
    Op op;
  };
  static constexpr size_t kBatch = 4096;
  static constexpr size_t kMostReady = 4;  // batches handed over, not yet added

  // On the replay's thread (on the run thread when none could be started).
  void Replay(CSetReader& reader) noexcept {
    try {
      m_read = reader.Replay(*this, m_errorText);
      Send();
    } catch (...) {
      m_failure = std::current_exception();
    }
    {
      std::lock_guard lock(m_mutex);
      m_done = true;
    }
    m_arrived.notify_one();
  }
  void Push(Op op, std::u16string_view key, const KnownItem& item) {
    m_filling.push_back({key, item, op});
    if (m_filling.size() == kBatch) Send();
  }
  // Hands the batch being filled to the run thread (adds it, without one).
  void Send() {
    if (m_filling.empty()) return;
    if (m_inline) {
      Apply(m_filling);
      m_filling.clear();
      return;
    }
    {
      std::unique_lock lock(m_mutex);
      m_room.wait(lock, [&] { return m_ready.size() < kMostReady || m_abandoned; });
      if (!m_abandoned) m_ready.push_back(std::move(m_filling));
    }
    m_filling = std::vector<Step>();
    m_arrived.notify_one();
  }
  void Apply(const std::vector<Step>& batch) {
    for (const Step& step : batch) {
      if (step.op == Op::Forget) {
        m_known.Forget(step.key);
      } else {
        m_known.LearnKey(step.key, step.item, step.op == Op::Replace);
      }
    }
  }
  // The run thread leaves early (an exception while adding): the replay
  // reads on to its end without handing anything over, and is waited for.
  void Abandon() {
    if (!m_thread.joinable()) return;
    {
      std::lock_guard lock(m_mutex);
      m_abandoned = true;
    }
    m_room.notify_all();
    m_thread.join();
  }

  CKnownFiles& m_known;
  std::thread m_thread;
  bool m_inline = false;
  std::vector<Step> m_filling;  // the replay's
  std::mutex m_mutex;
  std::condition_variable m_arrived, m_room;
  std::deque<std::vector<Step>> m_ready;
  bool m_done = false, m_abandoned = false;
  bool m_read = false;
  WString m_errorText;
  std::exception_ptr m_failure;
};

}  // namespace

bool LoadKnownFiles(const WString& setPath, CKnownFiles& known, WString& errorText, CTableSealCheck* check) {
  known.Clear();
  // A full set's table holds 4180 bytes per item; its index, when sound (a
  // copy of exactly the sealed table), a few dozen. The base state needs
  // only each entry's path, digest, attributes, size and last-write time,
  // and a full set has no deleted paths and no later counts that only its
  // table's seal vouches for, so the index serves; the table is still
  // checked against its seal (by `check`, ideally started long before).
  CSetReader reader;
  if (!reader.Open(setPath, IDS_R30_OPEN_FULL, errorText, CSetReader::Expect::Full,
                   CSetReader::Table::IndexWhenSound)) {
    return false;
  }
  bool read = CKeyedReplay(known).Run(reader, errorText);
  if (read && reader.FromIndex()) {
    CTableSealCheck own;
    read = (check ? *check : own).Verdict(setPath, errorText);
  }
  if (read) return true;
  known.Clear();
  return false;
}

bool ApplyIncrementalSets(const CBackupProfile& profile, CKnownFiles& known, WString& errorText) {
  if (profile.versionChains.empty()) return true;
  const VersionChain& chain = profile.versionChains.back();
  const WString marker = profile.name + u"_inc";
  for (size_t i = 1; i < chain.size(); ++i) {
    if (chain[i].find(marker) == WString::npos) continue;
    if (!ApplySetToKnownFiles(chain[i], errorText, known)) return false;
  }
  return true;
}

bool ApplySetToKnownFiles(const WString& setPath, WString& errorText, CKnownFiles& known) {
  // Records are checked as they are read; a set that turns out damaged
  // fails the run, which then drops the state.
  CSetReader reader;
  if (!reader.Open(setPath, IDS_R29_OPEN_INCREMENTAL, errorText, CSetReader::Expect::Incremental)) return false;
  CKnownReplay replay(known);
  return reader.Replay(replay, errorText);
}

platform::LinkMode LookupModeOf(const CurrentItemMap::value_type& item) {
  // A source's relative path is its own final name; everything found below
  // a source has a separator in its relative path.
  return platform::FindSeparator(RelativePathOf(item)) == std::u16string_view::npos ? platform::LinkMode::Follow
                                                                                    : platform::LinkMode::NoFollow;
}

namespace {

// Files present before and now whose digests are due: computed a window at a
// time through the run's read-ahead, then settled in merge order. While the
// workers hash one window, the run thread merges the next one and opens its
// folders: a window is launched when it is full and settled once the next
// one is launched (or at the end), so at most two are under way.
class CDigestWindow {
 public:
  static constexpr size_t kWindow = 2048;

  CDigestWindow(ChangedSet& changed, CReadAhead& ahead, std::vector<WString>* alarms)
      : m_changed(changed), m_ahead(ahead), m_alarms(alarms), m_filling(std::make_unique<CBatch>()) {}
  // A window still under way (a failure or a stop left it) is waited for:
  // its tasks use its jobs.
  ~CDigestWindow() {
    for (CBatch* batch : {m_launched.get(), m_filling.get()}) {
      if (batch) Wait(*batch);
    }
  }
  CDigestWindow(const CDigestWindow&) = delete;
  CDigestWindow& operator=(const CDigestWindow&) = delete;

  // A changed item whose verdict needs no digest, in merge order.
  void AddChanged(CurrentItemMap::const_iterator item) { m_filling->order.push_back({item, nullptr, kNone}); }
  // A file whose digest decides; true when the window is full (then Settle).
  // sameSizeAndTime: a regular file whose size and last-write time are
  // still the recorded ones (its content should be too).
  bool AddFile(CurrentItemMap::const_iterator item, const KnownItem& before, platform::LinkMode mode,
               bool sameSizeAndTime = false) {
    CBatch& batch = *m_filling;
    batch.order.push_back({item, &before, batch.jobs.size(), sameSizeAndTime});
    batch.jobs.push_back({item->first, mode, item->second.size, std::nullopt, WString()});
    return batch.jobs.size() >= kWindow;
  }

  // Launches the window being filled and settles the one launched before
  // it, appending its changed items in order; false with the digest's text
  // at the first file that could not be read (in merge order).
  bool Settle(WString& errorText) {
    // Nothing that can throw stands between taking the earlier window out of
    // the members and waiting for it in Apply; an exception before that
    // leaves both in the members, which the destructor waits for.
    auto fresh = std::make_unique<CBatch>();
    Launch(*m_filling);
    std::unique_ptr<CBatch> earlier = std::exchange(m_launched, std::exchange(m_filling, std::move(fresh)));
    return !earlier || Apply(*earlier, errorText);
  }
  // Settles every window: the last one too.
  bool SettleAll(WString& errorText) {
    if (!Settle(errorText)) return false;
    std::unique_ptr<CBatch> last = std::move(m_launched);
    return Apply(*last, errorText);
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  struct Pending {
    CurrentItemMap::const_iterator item;
    const KnownItem* before;
    size_t job;
    bool sameSizeAndTime = false;
  };
  struct Job {
    const WString& path;
    platform::LinkMode mode;
    uint64_t size;  // as scanned
    std::optional<Digest> digest;
    WString errorText;
    const platform::CFolderHandle* folder = nullptr;  // the file's folder, when open
  };
  // Open folders per window at most (each holds a descriptor; two windows
  // may hold theirs at once).
  static constexpr size_t kMaxFolders = 256;

  // One task per worker takes the window's jobs one by one, in the order
  // given, reading into the worker's scratch (it holds no pooled buffer).
  class CDigestTask : public CAheadTask {
   public:
    CDigestTask(std::vector<Job>& jobs, const std::vector<uint32_t>& order, std::atomic<size_t>& next)
        : CAheadTask(0), m_jobs(jobs), m_order(order), m_next(next) {}
    void Run(CWorkerScratch& scratch) noexcept override {
      for (size_t i = m_next++; i < m_order.size(); i = m_next++) {
        Job& job = m_jobs[m_order[i]];
        try {
          // A link inside a walk has the digest of its target text.
          if (job.folder) {
            const WString name = job.path.substr(platform::FindLastSeparator(job.path) + 1);
            job.digest = ComputeFileChecksumIn(job.errorText, *job.folder, name, &scratch.Buffer());
          } else {
            job.digest = ComputeFileChecksum(job.errorText, job.path, job.mode, &scratch.Buffer());
          }
        } catch (...) {
          job.digest.reset();
          SetMessage(job.errorText, IDS_R08_OPEN_FILE);
        }
      }
    }

   private:
    std::vector<Job>& m_jobs;
    const std::vector<uint32_t>& m_order;
    std::atomic<size_t>& m_next;
  };

  // One window: its items in merge order, the jobs of its files, and what
  // its tasks use while they run.
  struct CBatch {
    std::vector<Pending> order;
    std::vector<Job> jobs;
    std::deque<platform::CFolderHandle> folders;
    std::vector<uint32_t> hashOrder;  // jobs, largest first
    std::atomic<size_t> next{0};      // the next entry of hashOrder to take
    std::vector<std::shared_ptr<CDigestTask>> tasks;
  };

  // Files found inside a walk share one open handle per folder (in merge
  // order a folder's files come together): each is then opened by its own
  // name instead of being looked up along its whole path. A folder that
  // cannot be opened leaves its files to be opened by path, which tells
  // what is wrong.
  static void OpenFolders(CBatch& batch) {
    std::u16string_view lastParent;
    const platform::CFolderHandle* last = nullptr;
    for (Job& job : batch.jobs) {
      const size_t cut = platform::FindLastSeparator(job.path);
      if (job.mode != platform::LinkMode::NoFollow || cut == WString::npos || cut == 0) continue;
      const std::u16string_view parent(job.path.data(), cut);
      if (parent != lastParent) {
        lastParent = parent;
        last = nullptr;
        platform::CFolderHandle handle;
        if (batch.folders.size() < kMaxFolders && handle.Open(WString(parent), platform::LinkMode::Follow)) {
          last = &batch.folders.emplace_back(std::move(handle));
        }
      }
      job.folder = last;
    }
  }

  // Queues the window's digests on the workers (or computes them here when
  // none can be queued).
  void Launch(CBatch& batch) {
    if (batch.jobs.empty()) return;
    OpenFolders(batch);
    // The largest files first: the small ones then fill the workers evenly,
    // and no worker is left hashing a large file alone at the window's end.
    batch.hashOrder.resize(batch.jobs.size());
    for (uint32_t i = 0; i < batch.hashOrder.size(); ++i) batch.hashOrder[i] = i;
    std::stable_sort(batch.hashOrder.begin(), batch.hashOrder.end(),
                     [&](uint32_t a, uint32_t b) { return batch.jobs[a].size > batch.jobs[b].size; });
    const unsigned threads = m_ahead.Workers().Threads();
    const unsigned count = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(batch.jobs.size())));
    for (unsigned i = 0; i < count; ++i) {
      batch.tasks.push_back(std::make_shared<CDigestTask>(batch.jobs, batch.hashOrder, batch.next));
      // Nothing else is ahead while a run classifies; a task the read-ahead
      // cannot queue now leaves its jobs to the ones that are queued.
      if (!m_ahead.TryQueue(batch.tasks.back())) batch.tasks.pop_back();
    }
    if (batch.tasks.empty()) CDigestTask(batch.jobs, batch.hashOrder, batch.next).Run(m_inline);
  }

  void Wait(CBatch& batch) {
    for (const auto& task : batch.tasks) m_ahead.Take(*task);
    batch.tasks.clear();
  }

  bool Apply(CBatch& batch, WString& errorText) {
    Wait(batch);
    for (const Pending& pending : batch.order) {
      if (pending.job == kNone) {
        m_changed.push_back(pending.item);
        continue;
      }
      const Job& job = batch.jobs[pending.job];
      if (!job.digest) {
        errorText = job.errorText;
        return false;
      }
      if (*job.digest != pending.before->checksum) {
        m_changed.push_back(pending.item);
        if (pending.sameSizeAndTime && m_alarms) m_alarms->push_back(pending.item->first);
      }
    }
    return true;
  }

  ChangedSet& m_changed;
  CReadAhead& m_ahead;
  CWorkerScratch m_inline{-1};  // for jobs done on the run thread
  std::vector<WString>* m_alarms;
  std::unique_ptr<CBatch> m_filling;   // being merged
  std::unique_ptr<CBatch> m_launched;  // its digests under way
};

}  // namespace

bool ClassifyItems(const KnownFileMap& known, const CurrentItemMap& current, DeletedList& deleted,
                   AddedSet& added, ChangedSet& changed, WString& errorText, CReadAhead* ahead,
                   std::vector<WString>* alarms) {
  deleted.clear();
  added.clear();
  changed.clear();
  std::unique_ptr<CStreamWorkers> ownWorkers;
  std::unique_ptr<CReadAhead> own;
  if (!ahead) {
    ownWorkers = std::make_unique<CStreamWorkers>(-1, CStreamWorkers::DefaultThreads());
    own = std::make_unique<CReadAhead>(*ownWorkers);
    ahead = own.get();
  }
  CDigestWindow window(changed, *ahead, alarms);
  const PathKeyLess less;
  auto k = known.begin();
  auto c = current.begin();
  while (k != known.end() && c != current.end()) {
    if (less(k->first, c->first)) {
      deleted.push_back(k++);
      continue;
    }
    if (less(c->first, k->first)) {
      added.push_back(c++);
      continue;
    }
    // The scan's description of the item stands for it now: nothing is
    // looked up twice.
    const KnownItem& before = k->second;
    const CurrentItem& now = c->second;
    if (now.IsFolder()) {
      if (!before.IsFolder()) {
        // A file became a folder: its file entry must not stand for it.
        deleted.push_back(k);
        added.push_back(c);
      } else if (now.attributes != before.attributes || now.lastWrite != before.lastWriteTime) {
        window.AddChanged(c);
      }
    } else {
      const bool regular = !platform::IsLinkAttributes(now.attributes);
      if (window.AddFile(c, before, LookupModeOf(*c),
                         regular && !before.IsFolder() && now.size == before.fileSize &&
                             now.lastWrite == before.lastWriteTime) &&
          !window.Settle(errorText)) {
        return false;
      }
    }
    ++k;
    ++c;
  }
  if (!window.SettleAll(errorText)) return false;
  for (; k != known.end(); ++k) deleted.push_back(k);
  for (; c != current.end(); ++c) added.push_back(c);
  return true;
}

}  // namespace pellum
