// Jobs queued in order, made by a few threads in any order, and taken up by
// their owner in order again: the shape of decoding and encoding on every
// core. One lock guards the queue; the owner holds it through Mutex().
#pragma once

#ifdef __linux__
#include <sched.h>
#endif

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ravelin {

enum class TWorkState : std::uint8_t { Queued, Making, Made };

// The cores this process may run on: a process bound to fewer cores than
// the machine has (taskset, a container's share) gains nothing from more
// threads than those.
inline int UsableCores() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
  return static_cast<int>(std::thread::hardware_concurrency());
}

// Threads to start besides the caller's: `asked`, or with -1 one less than
// the process has cores; never more than 8.
inline int WorkerThreads(int asked) {
  if (asked < 0) asked = UsableCores() - 1;
  return asked < 0 ? 0 : (asked > 8 ? 8 : asked);
}

// Job: any type with a TWorkState `State` member.
template <class Job>
class TOrderedWork {
 public:
  TOrderedWork() = default;
  ~TOrderedWork() { Stop(); }
  TOrderedWork(const TOrderedWork&) = delete;
  TOrderedWork& operator=(const TOrderedWork&) = delete;

  // Starts up to `threads` threads (fewer when the system has no more to
  // give: the owner then makes more of the jobs itself); each makes a State
  // of its own and runs make(job, state, lock) on the oldest queued job,
  // with the lock held on entry and return (make unlocks it while it works).
  template <class State, class Make>
  void Start(int threads, Make make) {
    auto work = [this, make] {
      State state;
      std::unique_lock<std::mutex> lock(mutex_);
      for (;;) {
        Job* next = nullptr;
        queued_.wait(lock, [&] { return stop_ || (next = Take()) != nullptr; });
        if (stop_) return;
        make(*next, state, lock);
      }
    };
    try {
      for (int t = 0; t < threads; ++t) threads_.emplace_back(work);
    } catch (const std::system_error&) {
    }
  }
  // Lets every thread finish the job it is making, then ends them. Called
  // before anything their jobs use goes.
  void Stop() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    queued_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

  std::mutex& Mutex() { return mutex_; }

  // A job given back, to be used again; nullptr when there is none. Takes
  // the lock itself.
  Job* Reuse() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) return nullptr;
    Job* j = free_.back();
    free_.pop_back();
    return j;
  }

  // The rest with the lock held.
  void Queue(Job& j) {
    j.State = TWorkState::Queued;
    inOrder_.push_back(&j);
    queued_.notify_one();
  }
  // The oldest queued job, now being made; nullptr when none waits.
  Job* Take() {
    for (Job* j : inOrder_)
      if (j->State == TWorkState::Queued) {
        j->State = TWorkState::Making;
        return j;
      }
    return nullptr;
  }
  // The newest queued job, now being made; nullptr when none waits.
  Job* TakeNewest() {
    for (auto j = inOrder_.rbegin(); j != inOrder_.rend(); ++j)
      if ((*j)->State == TWorkState::Queued) {
        (*j)->State = TWorkState::Making;
        return *j;
      }
    return nullptr;
  }
  void Made(Job& j) {
    j.State = TWorkState::Made;
    changed_.notify_all();
  }
  // Queued, being made or made, oldest first; the owner takes them off.
  std::deque<Job*>& InOrder() { return inOrder_; }
  // A job done with, for Reuse.
  void GiveBack(Job& j) { free_.push_back(&j); }
  // Wakes those that Wait when something else they wait for changed.
  void Changed() { changed_.notify_all(); }
  void Wait(std::unique_lock<std::mutex>& lock) { changed_.wait(lock); }

 private:
  std::mutex mutex_;
  std::condition_variable queued_, changed_;
  std::deque<Job*> inOrder_;
  std::vector<Job*> free_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace ravelin
