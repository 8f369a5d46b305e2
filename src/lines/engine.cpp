// The line engine's pool. A batch moves through these states, each batch on its own:
//
//   read (by the thread that called run) -> decoded (a few lines at a time, by any thread, in any
//   order) -> folded (per shard: a shard's lines of one batch by one thread, after its lines of
//   every earlier batch) -> handed on (by the calling thread, in input order), then read again.
//
// Batches are numbered in input order from 0 in each run; batch n lives in slot n % slots. Every
// field below the mutex is guarded by it; a batch's lines, decoded lines and outcomes are written
// by the one thread that holds the task they belong to, and read by the next stage once the
// mutex has passed on that the task is done.
#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "metricstypes/lines.hpp"

namespace metricstypes {
namespace {

// Decoding is handed out a few lines at a time: at most this many lines, or the lines that bring
// the text to this size.
constexpr std::size_t kChunkLines = 32;
constexpr std::size_t kChunkBytes = std::size_t{64} << 10;
// Lanes map onto this many shards per job, folded on one thread at a time each.
constexpr std::size_t kShardsPerJob = 4;
// Batches in flight besides one per job: the next one read while every job decodes, and one
// more that a thread moves on to when another thread is held up.
constexpr std::size_t kSpareBatches = 2;

// Whether `text` holds nothing but spaces, tabs or a carriage return.
bool isEmptyLine(std::string_view text) {
  return text.find_first_not_of(" \t\r") == std::string_view::npos;
}

}  // namespace

struct LineEngine::Pool {
  struct Batch {
    LineBatch read;
    std::uint64_t firstOrder = 0;        // the work's order of the first line
    std::vector<std::size_t> chunkEnds;  // decode chunk i is lines [chunkEnds[i - 1], chunkEnds[i])
    std::size_t chunksTaken = 0;
    std::size_t chunksDone = 0;
    bool decoded = false;
    std::vector<DecodedLine> lines;
    std::vector<std::size_t> lanes;
    std::vector<LineOutcome> outcomes;
    std::vector<std::unique_ptr<DecodeError>> reports;
    std::vector<std::vector<std::string>> skipped;  // each line's DecodedLine::skipped
    // The good lines of each shard, in input order, and how many shards have lines to fold.
    std::vector<std::vector<std::size_t>> shardLines;
    std::size_t shardsLeft = 0;
  };

  // A task: a decode chunk of a batch, or a shard's lines of a batch.
  struct Task {
    std::uint64_t batch = 0;
    bool decode = false;
    std::size_t index = 0;  // the chunk or the shard
  };

  explicit Pool(unsigned threads)
      : jobs(threads), shards(kShardsPerJob * threads), batches(threads + kSpareBatches) {
    for (Batch& batch : batches) batch.shardLines.resize(shards);
    workers.reserve(jobs);
    for (unsigned i = 0; i < jobs; ++i) workers.emplace_back([this] { work(); });
  }

  ~Pool() {
    {
      const std::lock_guard lock(mutex);
      shutdown = true;
    }
    toWorkers.notify_all();
    workers.clear();  // joins
  }

  Batch& batchAt(std::uint64_t number) { return batches[number % batches.size()]; }

  bool done(std::uint64_t number) {
    return number < decodedUpTo && batchAt(number).shardsLeft == 0;
  }

  void work() {
    std::unique_lock lock(mutex);
    for (;;) {
      if (shutdown) return;
      Task task;
      if (stopping || !take(task)) {
        toWorkers.wait(lock);
        continue;
      }
      ++running;
      lock.unlock();
      std::exception_ptr failed;
      try {
        if (task.decode) {
          decodeChunk(batchAt(task.batch), task.index);
        } else {
          foldShard(batchAt(task.batch), task.index);
        }
      } catch (...) {
        failed = std::current_exception();
      }
      lock.lock();
      --running;
      if (failed) {
        // Nothing more is taken: what the task left undone must not be read.
        if (!failure) failure = failed;
        stopping = true;
      }
      finish(task);
      if (stopping && running == 0) toCaller.notify_one();
    }
  }

  // Takes the oldest ready task, folds before decoding: the older a batch, the sooner its memory
  // is given back.
  bool take(Task& task) {
    std::uint64_t oldest = readUpTo;
    for (std::size_t shard = 0; shard < shards; ++shard) {
      if (shardBusy[shard]) continue;
      std::uint64_t& next = shardNext[shard];
      next = std::max(next, handedUpTo);
      while (next < decodedUpTo && batchAt(next).shardLines[shard].empty()) ++next;
      if (next < std::min(oldest, decodedUpTo)) {
        oldest = next;
        task = {next, false, shard};
      }
    }
    if (oldest < readUpTo) {
      shardBusy[task.index] = true;
      return true;
    }
    for (std::uint64_t number = decodedUpTo; number < readUpTo; ++number) {
      Batch& batch = batchAt(number);
      if (batch.chunksTaken < batch.chunkEnds.size()) {
        task = {number, true, batch.chunksTaken++};
        return true;
      }
    }
    return false;
  }

  void finish(const Task& task) {
    Batch& batch = batchAt(task.batch);
    if (!task.decode) {
      shardBusy[task.index] = false;
      shardNext[task.index] = task.batch + 1;
      if (--batch.shardsLeft == 0 && task.batch == handedUpTo) toCaller.notify_one();
      return;
    }
    if (++batch.chunksDone < batch.chunkEnds.size()) return;
    // The batch is decoded: its good lines go to their shards, in input order.
    for (std::size_t i = 0; i < batch.outcomes.size(); ++i) {
      if (batch.outcomes[i] != LineOutcome::good) continue;
      std::vector<std::size_t>& lines = batch.shardLines[batch.lanes[i] % shards];
      if (lines.empty()) ++batch.shardsLeft;
      lines.push_back(i);
    }
    batch.decoded = true;
    while (decodedUpTo < readUpTo && batchAt(decodedUpTo).decoded) ++decodedUpTo;
    toWorkers.notify_all();
    if (done(handedUpTo)) toCaller.notify_one();
  }

  void decodeChunk(Batch& batch, std::size_t chunk) {
    const std::size_t end = batch.chunkEnds[chunk];
    for (std::size_t i = chunk == 0 ? 0 : batch.chunkEnds[chunk - 1]; i < end; ++i) {
      const Line& line = batch.read.lines[i];
      if (line.tooLong || line.text.size() > kMaxLine) {
        batch.outcomes[i] = LineOutcome::bad;
        batch.reports[i] = std::make_unique<DecodeError>(
            "", kMaxLine, "line longer than " + std::to_string(kMaxLine) + " bytes");
      } else if (isEmptyLine(line.text)) {
        batch.outcomes[i] = LineOutcome::empty;
      } else {
        try {
          if (!selects(work_->where(), line.text)) {
            batch.outcomes[i] = LineOutcome::notSelected;
            continue;
          }
          batch.lanes[i] = work_->decode(line.text, batch.lines[i]);
          batch.outcomes[i] = LineOutcome::good;
          batch.skipped[i] = std::move(batch.lines[i].skipped);
        } catch (const DecodeError& error) {
          batch.outcomes[i] = LineOutcome::bad;
          batch.reports[i] = std::make_unique<DecodeError>(error);
        }
      }
    }
  }

  void foldShard(Batch& batch, std::size_t shard) {
    for (const std::size_t i : batch.shardLines[shard]) {
      // The decoded line is given back as soon as it is folded.
      DecodedLine line = std::move(batch.lines[i]);
      try {
        work_->fold(batch.lanes[i], std::move(line), batch.firstOrder + i);
      } catch (const DecodeError& refused) {
        batch.outcomes[i] = LineOutcome::bad;
        batch.reports[i] = std::make_unique<DecodeError>(refused);
      }
    }
  }

  // Prepares a batch just read for its tasks: per-line results, and decode chunks.
  void prepare(Batch& batch) {
    const std::vector<Line>& lines = batch.read.lines;
    const std::size_t count = lines.size();
    batch.lines.resize(count);
    batch.lanes.resize(count);
    batch.outcomes.resize(count);
    batch.reports.resize(count);
    batch.skipped.resize(count);
    batch.chunkEnds.clear();
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < count; ++i) {
      bytes += lines[i].text.size();
      if (i + 1 == count || bytes >= kChunkBytes ||
          i + 1 - (batch.chunkEnds.empty() ? 0 : batch.chunkEnds.back()) == kChunkLines) {
        batch.chunkEnds.push_back(i + 1);
        bytes = 0;
      }
    }
    batch.chunksTaken = 0;
    batch.chunksDone = 0;
    batch.decoded = false;
    batch.shardsLeft = 0;
  }

  // Empties a batch handed on, or given up, for the next read.
  static void clear(Batch& batch) {
    batch.read.lines.clear();
    batch.lines.clear();
    batch.reports.clear();
    batch.skipped.clear();
    for (std::vector<std::size_t>& lines : batch.shardLines) lines.clear();
  }

  const unsigned jobs;
  const std::size_t shards;
  std::vector<Batch> batches;

  std::mutex mutex;
  std::condition_variable toWorkers;
  std::condition_variable toCaller;
  LineWork* work_ = nullptr;
  std::uint64_t readUpTo = 0;     // batches read so far in this run
  std::uint64_t decodedUpTo = 0;  // every batch before it is decoded
  std::uint64_t handedUpTo = 0;   // every batch before it is handed on
  std::vector<std::uint64_t> shardNext = std::vector<std::uint64_t>(shards);
  std::vector<bool> shardBusy = std::vector<bool>(shards);
  unsigned running = 0;
  bool stopping = false;
  bool shutdown = false;
  std::exception_ptr failure;
  std::vector<std::jthread> workers;  // last: they stop before the rest goes
};

LineEngine::LineEngine(unsigned jobs)
    : pool_(std::make_unique<Pool>(jobs > 0 ? jobs
                                            : std::max(1u, std::thread::hardware_concurrency()))) {}

LineEngine::~LineEngine() = default;

unsigned LineEngine::jobs() const noexcept { return pool_->jobs; }

LineCounts LineEngine::run(LineSource& source, LineWork& work, LineObserver& observer) {
  Pool& pool = *pool_;
  LineCounts counts;
  std::exception_ptr readFailure;
  std::exception_ptr observerFailure;
  bool ended = false;
  bool stopped = false;
  std::unique_lock lock(pool.mutex);
  pool.work_ = &work;
  while (!pool.failure && !stopped) {
    if (pool.handedUpTo < pool.readUpTo && pool.done(pool.handedUpTo)) {
      // No thread writes to a batch that is done.
      const Pool::Batch& batch = pool.batchAt(pool.handedUpTo);
      lock.unlock();
      try {
        for (std::size_t i = 0; i < batch.read.lines.size() && !stopped; ++i) {
          const LineOutcome outcome = batch.outcomes[i];
          ++(outcome == LineOutcome::good    ? counts.good
             : outcome == LineOutcome::bad   ? counts.bad
             : outcome == LineOutcome::empty ? counts.empty
                                             : counts.notSelected);
          if (outcome == LineOutcome::good) {
            for (const std::string& member : batch.skipped[i]) ++counts.skipped[member];
          }
          stopped = !observer.see(batch.read.source, batch.read.lines[i], outcome,
                                  batch.reports[i].get());
        }
      } catch (...) {
        observerFailure = std::current_exception();
        stopped = true;
      }
      lock.lock();
      ++pool.handedUpTo;
      continue;
    }
    if (!ended && pool.readUpTo - pool.handedUpTo < pool.batches.size()) {
      // No thread looks at a batch outside those in flight.
      Pool::Batch& batch = pool.batchAt(pool.readUpTo);
      lock.unlock();
      Pool::clear(batch);
      batch.read.slot = pool.readUpTo % pool.batches.size();
      try {
        ended = !source.read(batch.read);
      } catch (...) {
        readFailure = std::current_exception();
        ended = true;
      }
      if (!ended) {
        batch.firstOrder = work.given_;
        work.given_ += batch.read.lines.size();
        pool.prepare(batch);
      }
      lock.lock();
      if (!ended) {
        ++pool.readUpTo;
        pool.toWorkers.notify_all();
      }
      continue;
    }
    if (ended && pool.handedUpTo == pool.readUpTo) break;
    pool.toCaller.wait(lock);
  }
  // The threads finish what they are doing; what is still in flight is given up.
  pool.stopping = true;
  pool.toCaller.wait(lock, [&pool] { return pool.running == 0; });
  for (Pool::Batch& batch : pool.batches) Pool::clear(batch);
  std::fill(pool.shardNext.begin(), pool.shardNext.end(), 0);
  pool.readUpTo = pool.decodedUpTo = pool.handedUpTo = 0;
  pool.stopping = false;
  pool.work_ = nullptr;
  const std::exception_ptr workFailure = std::exchange(pool.failure, nullptr);
  lock.unlock();
  // What went wrong first: the work's failure stops everything at once; the source's comes after
  // every line read before it, unless the observer stopped at one of them.
  if (workFailure) std::rethrow_exception(workFailure);
  if (observerFailure) std::rethrow_exception(observerFailure);
  if (readFailure && !stopped) std::rethrow_exception(readFailure);
  return counts;
}

}  // namespace metricstypes
