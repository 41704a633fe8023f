// The thread that finishes a restored file (writes its content, gives it its
// times and attributes, renames it into place) while the run thread makes
// the next file ready: it waits for that file's content and opens its
// scratch file beside its target.
//
// One job at a time: the run thread starts a job, does its own work, and
// waits for the job before it reports the file, so progress, errors and stop
// questions keep their order. Jobs touch only their own file and folder and
// never call back into the run.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace pellum {

class CFileFinisher {
 public:
  // ownThread false runs each job inside Start, on the caller's thread.
  explicit CFileFinisher(bool ownThread) : m_ownThread(ownThread) {}
  // Waits for the job under way and ends the thread.
  ~CFileFinisher();
  CFileFinisher(const CFileFinisher&) = delete;
  CFileFinisher& operator=(const CFileFinisher&) = delete;

  // Starts a job (the one before must have been waited for). It must not
  // throw.
  void Start(std::function<void()> job);
  // Blocks until the job started last has run.
  void Wait();

  // Waits for the job under way when it leaves its scope, on every way out.
  class CWaitGuard {
   public:
    explicit CWaitGuard(CFileFinisher& finisher) : m_finisher(finisher) {}
    ~CWaitGuard() { m_finisher.Wait(); }
    CWaitGuard(const CWaitGuard&) = delete;
    CWaitGuard& operator=(const CWaitGuard&) = delete;

   private:
    CFileFinisher& m_finisher;
  };

 private:
  void Loop();

  bool m_ownThread;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::function<void()> m_job;  // set while a job waits or runs
  bool m_closing = false;
  std::thread m_thread;  // started with the first job
};

}  // namespace pellum
