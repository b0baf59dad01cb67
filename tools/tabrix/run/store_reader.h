// The folders of a store read by up to N threads at once, each folder by one
// of them, while the caller takes the results folder by folder, in order, on
// its own thread. Each message is read once into its record
// (message_record.h). Each folder holds at most a bounded amount of
// message bytes that the caller has not taken yet.
#ifndef TABRIX_TOOLS_TABRIX_RUN_STORE_READER_H_
#define TABRIX_TOOLS_TABRIX_RUN_STORE_READER_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "run/message_record.h"
#include "run/open_folder.h"
#include "run/store_discovery.h"
#include "tabrix/recovery.h"

namespace tabrix_cli {

struct ReadMessage {
  std::uint64_t index = 0;
  MessageRecord record;  // with its bytes
};

// Where a command's messages come from, one folder at a time, in index order.
class MessageSource {
 public:
  virtual ~MessageSource() = default;
  // The next message; false after the last.
  virtual bool Next(ReadMessage* out) = 0;
};

class StoreReader {
 public:
  struct Options {
    // Threads that read folders ahead of the caller; 0: none, each folder
    // read on the caller's thread as it asks (consume is then not used).
    unsigned jobs = 1;
    // The kind --as forces; kAuto: the library judges each folder.
    tabrix::FolderKind kind = tabrix::FolderKind::kAuto;
    // Cut chains go on with their tails (OpenOptions::rejoin); a fragment
    // rejoined into a message is then no message of its own and not read.
    bool rejoin = true;
    // How each message is read (the path is each folder's own).
    RecordOptions record;
    // Memory a folder may hold for the caller: message bytes and the
    // records they come with.
    std::size_t read_ahead_bytes = std::size_t{64} << 20;
    // Asked before each message and during scans: true stops the reading.
    std::function<bool()> stop;
    // Where each folder's messages go instead of to the caller's Next: run
    // on the worker that reads the folder, with its opening and its
    // messages in index order, each read as it is asked for. The caller
    // waits for it with Done.
    std::function<void(std::size_t i, const FolderOpening& opening, MessageSource& messages)>
        consume;
  };

  StoreReader(const std::vector<StoreFolder>& folders, Options options);
  ~StoreReader();
  StoreReader(const StoreReader&) = delete;
  StoreReader& operator=(const StoreReader&) = delete;

  // Waits until folder `i` is opened and scanned. Folders are taken in order.
  FolderOpening Open(std::size_t i);
  // The next message of folder `i`, in index order; false after its last.
  bool Next(std::size_t i, ReadMessage* out);
  // Waits until folder `i` is read (with `consume`: consumed) to its end.
  void Done(std::size_t i);

  // The kind every folder is opened as (kAuto: judged by the library).
  tabrix::FolderKind kind() const { return options_.kind; }

  // Share of all folder bytes scanned so far, 0 to 100.
  int ScanPercentage() const;
  // Called about ten times a second while the caller waits (to redraw).
  void SetWaitTick(std::function<void()> tick) { tick_ = std::move(tick); }

 private:
  struct Folder {
    std::uint64_t size = 0;
    std::atomic<int> scanned{0};  // percent
    bool opened = false;
    bool done = false;
    FolderOpening opening;
    RecordOptions record;   // how its entries are read
    std::size_t count = 0;  // entries of the opening
    std::size_t next = 0;   // read without threads: the next entry
    // Batches of messages in index order, as the reader handed them over.
    std::deque<std::vector<ReadMessage>> queue;
    std::size_t queued_bytes = 0;
    std::size_t queued_messages = 0;
    // The batch the caller took from the queue, and how much of it it has
    // handed out; only the caller's thread touches them.
    std::vector<ReadMessage> taken;
    std::size_t taken_next = 0;
    // Who waits on the other: a wake-up is sent only then.
    bool reader_waits = false;
    bool caller_waits = false;
  };

  void Work();
  void ReadFolder(std::size_t i);
  // Opens folder i and keeps what reading its entries needs.
  void OpenOne(std::size_t i);
  bool Hidden(std::size_t i, std::size_t k) const;
  MessageRecord ReadOne(std::size_t i, std::size_t k) const;
  // The next entry of folder i, read here and now.
  bool NextInline(std::size_t i, ReadMessage* out);
  // Waits, ticking, until `ready` holds; the lock is held when it is asked.
  template <typename Ready>
  void Wait(std::unique_lock<std::mutex>& lock, Ready ready);
  // Hands the batch over, empty after.
  void Push(std::size_t i, std::vector<ReadMessage>* batch);

  const std::vector<StoreFolder>& folders_;
  Options options_;
  std::vector<std::unique_ptr<Folder>> state_;
  std::uint64_t total_size_ = 0;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> tick_;
  std::vector<std::thread> workers_;
};

// The messages of folder `folder` of a store being read.
class StoreSource final : public MessageSource {
 public:
  StoreSource(StoreReader& reader, std::size_t folder) : reader_(reader), folder_(folder) {}
  bool Next(ReadMessage* out) override { return reader_.Next(folder_, out); }

 private:
  StoreReader& reader_;
  std::size_t folder_;
};

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_RUN_STORE_READER_H_
