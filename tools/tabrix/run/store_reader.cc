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
    stopping_ = true;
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
    if (stopping_) return;
  }
}

namespace {

// A fragment that a message of the folder took as its tail.
bool Rejoined(const tabrix::Message& m) {
  return m.rejoined_into() != tabrix::Message::kNotRejoined;
}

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
  return door ? door->Hidden(folder.opening, k) : Rejoined(folder.opening.folder[k]);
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
  for (std::size_t index = 0; !options_.consume && index < folder.count; ++index) {
    if (options_.stop && options_.stop()) break;
    if (Hidden(i, index)) continue;
    ReadMessage message;
    message.index = index;
    message.record = ReadOne(i, index);
    Push(i, std::move(message));
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) break;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    folder.done = true;
  }
  changed_.notify_all();
}

void StoreReader::Push(std::size_t i, ReadMessage message) {
  Folder& folder = *state_[i];
  const std::size_t bytes = message.record.bytes ? message.record.bytes->held() : 0;
  std::unique_lock<std::mutex> lock(mutex_);
  // Wait for room. The caller empties its folder's queue, and reaches the
  // others in turn; a message larger than the room goes into an empty one.
  changed_.wait(lock, [&] {
    return stopping_ || folder.queued_bytes == 0 ||
           folder.queued_bytes + bytes <= options_.read_ahead_bytes;
  });
  folder.queued_bytes += bytes;
  folder.queue.push_back(std::move(message));
  lock.unlock();
  changed_.notify_all();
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
  std::unique_lock<std::mutex> lock(mutex_);
  Wait(lock, [&] { return !folder.queue.empty() || folder.done; });
  if (folder.queue.empty()) return false;
  *out = std::move(folder.queue.front());
  folder.queue.pop_front();
  folder.queued_bytes -= out->record.bytes ? out->record.bytes->held() : 0;
  lock.unlock();
  changed_.notify_all();
  return true;
}

int StoreReader::ScanPercentage() const {
  if (total_size_ == 0) return 100;
  std::uint64_t scanned = 0;
  for (const auto& folder : state_) scanned += folder->size * folder->scanned.load() / 100;
  return static_cast<int>(scanned * 100 / total_size_);
}

}  // namespace tabrix_cli
