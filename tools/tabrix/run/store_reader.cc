#include "run/store_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "run/folder_door.h"

namespace tabrix_cli {

StoreReader::StoreReader(const std::vector<StoreFolder>& folders, Options options)
    : folders_(folders), options_(std::move(options)) {
  if (!options_.record.pool) options_.record.pool = std::make_shared<BufferPool>();
  for (const StoreFolder& folder : folders_) {
    auto state = std::make_unique<Folder>();
    struct stat st;
    if (folder.door) {
      state->size = folder.door->size();
    } else if (::stat(folder.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      state->size = static_cast<std::uint64_t>(st.st_size);
    }
    total_size_ += state->size;
    state_.push_back(std::move(state));
  }
  // No jobs: every folder read on the caller's thread as it asks (a host
  // without threads).
  if (options_.jobs == 0) return;
  const unsigned jobs =
      std::max(1u, std::min<unsigned>(options_.jobs, static_cast<unsigned>(folders_.size())));
  for (unsigned j = 0; j < jobs; ++j) workers_.emplace_back([this] { Work(); });
}

StoreReader::~StoreReader() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(true);
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void StoreReader::Work() {
  for (;;) {
    const std::size_t i = next_.fetch_add(1);
    if (i >= folders_.size()) return;
    ReadFolder(i);
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_.load()) return;
  }
}

namespace {

// A fragment that a message of the folder took as its tail.
bool Rejoined(const tabrix::Folder& folder, std::size_t index) {
  return folder.rejoined_into(index) != tabrix::Message::kNotRejoined;
}

}  // namespace

namespace {

// What a queued message holds: its bytes, and the record itself, which
// counts too where the bytes are none (a folder of empty records would
// otherwise queue every one of them).
std::size_t Held(const ReadMessage& message) {
  const MessageRecord& r = message.record;
  return sizeof(ReadMessage) + (r.bytes ? r.bytes->held() : 0) +
         r.marks.capacity() * sizeof(tabrix::Damage) +
         r.segments.capacity() * sizeof(tabrix::Segment);
}

// A batch is handed over at this many messages or bytes, whichever comes
// first.
constexpr std::size_t kBatch = 64;
constexpr std::size_t kBatchBytes = std::size_t{1} << 20;
// Messages a folder holds for the caller at most, whatever their bytes:
// enough that reading and printing overlap, few enough that a folder of
// millions of tiny records costs a few MiB of records in waiting.
constexpr std::size_t kQueuedMessages = 4096;

}  // namespace

void StoreReader::OpenOne(std::size_t i) {
  Folder& folder = *state_[i];
  const std::function<void(int)> progress = [&](int percentage) {
    folder.scanned.store(percentage);
  };
  const FolderDoor* door = folders_[i].door.get();
  FolderOpening opening = door ? door->Open(progress)
                               : OpenFolder(folders_[i].path, options_.kind, options_.rejoin,
                                            progress);
  if (opening.status.ok() && opening.folder && !opening.tree) {
    opening.tree = std::make_shared<const TreeMarks>(MarksFromTree(opening.folder));
  }
  folder.scanned.store(100);
  RecordOptions record = options_.record;
  record.path = folders_[i].path;
  if (opening.file && opening.file->modified != 0) {
    record.folder_time = static_cast<std::int64_t>(opening.file->modified);
  }
  record.tree = opening.tree;
  if (door) record.path.clear();  // no folder file to look at again
  // The entries of the opening: a door's, or the library's folder's.
  const std::size_t count = door ? door->Count(opening) : opening.folder.size();
  std::lock_guard<std::mutex> lock(mutex_);
  folder.opening = std::move(opening);
  folder.record = std::move(record);
  folder.count = count;
  folder.opened = true;
}

bool StoreReader::Hidden(std::size_t i, std::size_t k) const {
  const Folder& folder = *state_[i];
  const FolderDoor* door = folders_[i].door.get();
  return door ? door->Hidden(folder.opening, k) : Rejoined(folder.opening.folder, k);
}

MessageRecord StoreReader::ReadOne(std::size_t i, std::size_t k) const {
  const Folder& folder = *state_[i];
  const FolderDoor* door = folders_[i].door.get();
  return door ? door->Read(folder.opening, k, folder.record)
              : ReadRecord(folder.opening.folder[k], folder.record);
}

bool StoreReader::NextInline(std::size_t i, ReadMessage* out) {
  Folder& folder = *state_[i];
  if (!folder.opened) OpenOne(i);
  while (folder.next < folder.count && Hidden(i, folder.next)) ++folder.next;
  if (folder.next >= folder.count || (options_.stop && options_.stop())) {
    folder.done = true;
    return false;
  }
  *out = ReadMessage();
  out->index = folder.next;
  out->record = ReadOne(i, folder.next++);
  return true;
}

void StoreReader::ReadFolder(std::size_t i) {
  OpenOne(i);
  changed_.notify_all();
  Folder& folder = *state_[i];
  if (options_.consume) {
    // The messages go straight to the consumer, on this thread.
    class Direct final : public MessageSource {
     public:
      Direct(StoreReader& reader, std::size_t i) : reader_(reader), i_(i) {}
      bool Next(ReadMessage* out) override { return reader_.NextInline(i_, out); }

     private:
      StoreReader& reader_;
      std::size_t i_;
    };
    Direct messages(*this, i);
    options_.consume(i, folder.opening, messages);
  }
  // Handed over in batches: a folder of tiny records would otherwise take
  // the lock (and wake the caller) once a record.
  std::vector<ReadMessage> batch;
  std::size_t batch_bytes = 0;
  for (std::size_t index = 0; !options_.consume && index < folder.count; ++index) {
    if (options_.stop && options_.stop()) break;
    if (Hidden(i, index)) continue;
    ReadMessage message;
    message.index = index;
    message.record = ReadOne(i, index);
    batch_bytes += Held(message);
    batch.push_back(std::move(message));
    if (batch.size() >= kBatch || batch_bytes >= kBatchBytes) {
      Push(i, &batch);
      batch_bytes = 0;
    }
    if (stopping_.load()) break;
  }
  if (!batch.empty()) Push(i, &batch);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    folder.done = true;
  }
  changed_.notify_all();
}

void StoreReader::Push(std::size_t i, std::vector<ReadMessage>* batch) {
  Folder& folder = *state_[i];
  std::size_t bytes = 0;
  for (const ReadMessage& m : *batch) bytes += Held(m);
  std::unique_lock<std::mutex> lock(mutex_);
  // Wait for room. The caller empties its folder's queue, and reaches the
  // others in turn; a batch larger than the room goes into an empty one.
  const auto room = [&] {
    return stopping_.load() || folder.queued_bytes == 0 ||
           (folder.queued_bytes + bytes <= options_.read_ahead_bytes &&
            folder.queued_messages + batch->size() <= kQueuedMessages);
  };
  if (!room()) {
    folder.reader_waits = true;
    changed_.wait(lock, room);
    folder.reader_waits = false;
  }
  folder.queued_bytes += bytes;
  folder.queued_messages += batch->size();
  folder.queue.push_back(std::move(*batch));
  batch->clear();
  const bool wake = folder.caller_waits;
  lock.unlock();
  if (wake) changed_.notify_all();
}

template <typename Ready>
void StoreReader::Wait(std::unique_lock<std::mutex>& lock, Ready ready) {
  while (!ready()) {
    changed_.wait_for(lock, std::chrono::milliseconds(100));
    if (!ready() && tick_) {
      lock.unlock();
      tick_();
      lock.lock();
    }
  }
}

FolderOpening StoreReader::Open(std::size_t i) {
  Folder& folder = *state_[i];
  if (options_.jobs == 0) {
    if (!folder.opened) OpenOne(i);
    return folder.opening;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  Wait(lock, [&] { return folder.opened; });
  return folder.opening;
}

void StoreReader::Done(std::size_t i) {
  Folder& folder = *state_[i];
  if (options_.jobs == 0) {
    ReadMessage rest;
    while (NextInline(i, &rest)) {
    }
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  Wait(lock, [&] { return folder.done; });
}

bool StoreReader::Next(std::size_t i, ReadMessage* out) {
  if (options_.jobs == 0) return NextInline(i, out);
  Folder& folder = *state_[i];
  if (folder.taken_next == folder.taken.size()) {
    std::unique_lock<std::mutex> lock(mutex_);
    folder.caller_waits = true;
    Wait(lock, [&] { return !folder.queue.empty() || folder.done; });
    folder.caller_waits = false;
    if (folder.queue.empty()) return false;
    // A batch at once, so that the lock is taken once a batch.
    folder.taken = std::move(folder.queue.front());
    folder.queue.pop_front();
    folder.taken_next = 0;
    for (const ReadMessage& m : folder.taken) folder.queued_bytes -= Held(m);
    folder.queued_messages -= folder.taken.size();
    const bool wake = folder.reader_waits;
    lock.unlock();
    if (wake) changed_.notify_all();
  }
  *out = std::move(folder.taken[folder.taken_next++]);
  return true;
}

int StoreReader::ScanPercentage() const {
  if (total_size_ == 0) return 100;
  std::uint64_t scanned = 0;
  for (const auto& folder : state_) scanned += folder->size * folder->scanned.load() / 100;
  return static_cast<int>(scanned * 100 / total_size_);
}

}  // namespace tabrix_cli
