// Pulled pages held for one write transaction. Private to the pull workers.
//
// Random UUID keys make every written page rewrite most leaves of the id indexes, and a WAL
// commit writes (and here encrypts) each dirty page once per transaction: a first pull of
// hundreds of pages spends most of its local time on commits that rewrite the same leaves. So
// the entries of pages that arrive in quick succession are written together: a batch is written
// once it holds kPulledRowsPerWrite entries, once its first page has waited kPulledPageWait, at
// the last page, and before the pull ends in any error. The write lock is never held while a page
// is requested; what a crash loses is only what no cursor was stored for, so the next pull
// fetches it again.
//
// Not thread-safe: it belongs to its pull.
#pragma once

#include <chrono>
#include <cstddef>
#include <utility>
#include <vector>

namespace zari::flash {

inline constexpr std::size_t kPulledRowsPerWrite = 4000;
inline constexpr std::chrono::milliseconds kPulledPageWait{1000};

template <class Entry>
class PulledPages {
 public:
  using Clock = std::chrono::steady_clock;

  // Holds the entries of one page (a page without entries adds nothing).
  void add(std::vector<Entry> entries) {
    if (entries.empty()) return;
    if (pages_.empty()) first_ = Clock::now();
    rows_ += entries.size();
    pages_.push_back(std::move(entries));
  }
  bool empty() const { return pages_.empty(); }
  // True when the held pages are due to be written.
  bool due() const {
    return !pages_.empty() &&
           (rows_ >= kPulledRowsPerWrite || Clock::now() - first_ >= kPulledPageWait);
  }
  // The held pages in arrival order; nothing is held afterwards.
  std::vector<std::vector<Entry>> take() {
    rows_ = 0;
    return std::exchange(pages_, {});
  }

 private:
  std::vector<std::vector<Entry>> pages_;
  std::size_t rows_ = 0;
  Clock::time_point first_{};
};

}  // namespace zari::flash
