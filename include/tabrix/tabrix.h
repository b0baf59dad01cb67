// tabrix: recover mail from damaged .dbx and .mbx folder files.
//
// Everything a host program needs: the four entry points, the result codes,
// the progress callback and the classes whose virtual operations the host
// calls. The virtual operations are called by position ("slot"), so their
// order and argument counts below are part of the interface and never change.
//
// Ownership: every object is given back through the object that handed it
// out (OE_CloseFolder for a folder, CTabrixFolder::CloseMessage for a message,
// the owner's close operation for a wrapper). Close children before owners.
// No exception ever leaves the library. One folder and everything opened
// from it are for one thread at a time.
#ifndef TABRIX_TABRIX_H_
#define TABRIX_TABRIX_H_

#include <cstdint>
#include <vector>

#if defined(_WIN32)
#define TABRIX_EXPORT __declspec(dllexport)
#else
#define TABRIX_EXPORT __attribute__((visibility("default")))
#endif

namespace tabrix {

// Result codes. 0 is success, failures are negative.
inline constexpr int kOk = 0;
// A needed pointer is null (object to close, output pointer, buffer).
inline constexpr int kNullPointer = -1;
// Memory for a new object or buffer is not available.
inline constexpr int kNoMemory = -2;
// The folder file cannot be opened.
inline constexpr int kCannotOpen = -3;
// The file name's extension is neither ".dbx" nor ".mbx".
inline constexpr int kBadExtension = -4;
// The file position cannot be set.
inline constexpr int kCannotSeek = -5;
// Abandoned: the progress callback stopped the scan, or the MIME library
// reported a failure.
inline constexpr int kAbandoned = -6;
// No such message: index out of range, or its block chain cannot be built.
inline constexpr int kNoSuchMessage = -7;
// The read position lies outside the message.
inline constexpr int kOutsideMessage = -8;
// The operation is not provided by this library.
inline constexpr int kNotProvided = -10;

}  // namespace tabrix

// Values passed through to the MIME library unchanged: names, indexes,
// buffers and out-pointers. Word-sized so that pointers survive.
using MimeArg = std::uintptr_t;

// Called by a scan once per window with (percentage, 0). Returning 0 asks a
// .dbx scan to stop (OE_OpenFolder then returns -6); .mbx scans ignore it.
// Percentage: x = done / total * 100; x above 1.0 is reduced by 1.0; the
// value is x truncated. A .dbx scan reports before it reads each window
// (done: the bytes before it), so its last report is below 99, 98 at the
// most; an .mbx scan reports after each window, so its last one is 99.
typedef int (*ProgressCallback)(int percentage, int reserved);

class CFolderMessage;
class CMessageStream;
class CMIMEMessage;
class CMIMEMessagePart;
class CMIMENode;
class CMIMEList;
class CMIMEItem;

// A folder file opened by OE_OpenFolder. The library owns the concrete type;
// hosts only call these operations.
class CTabrixFolder {
 public:
  // Slots 0-7: reserved; return -10, look at nothing, change nothing.
  virtual int Reserved0(std::uint32_t);
  virtual int Reserved1(std::uint32_t, std::uint32_t);
  virtual int Reserved2(std::uint32_t, std::uint32_t);
  virtual int Reserved3(std::uint32_t, std::uint32_t, std::uint32_t);
  virtual int Reserved4(std::uint32_t, std::uint32_t, std::uint32_t);
  virtual int Reserved5(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
  virtual int Reserved6(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                        std::uint32_t);
  virtual int Reserved7(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                        std::uint32_t);
  // Slot 8: stores the number of messages found in *count; -1 (nothing
  // written) when count is null.
  virtual int GetMessageCount(int* count);
  // Slot 9: destroys a message opened from this folder and nulls the
  // caller's pointer; -1 when it is already null.
  virtual int CloseMessage(CFolderMessage*& message);
  // Slot 10: opens message `index` (unsigned). 0 and a new message in
  // `message`; -7 no such message or its chain cannot be built; -2 no memory.
  // On failure `message` is not written.
  virtual int OpenMessage(std::uint32_t index, CFolderMessage*& message) = 0;
  // Slot 11. Hosts never delete a folder: OE_CloseFolder does.
  virtual ~CTabrixFolder();
  // Slot 12: the scan; called once by OE_OpenFolder.
  virtual int Load() = 0;

 protected:
  CTabrixFolder() = default;
  CTabrixFolder(const CTabrixFolder&) = delete;
  CTabrixFolder& operator=(const CTabrixFolder&) = delete;
};

// One contiguous stretch of a message in the folder file. Ordered by
// logical start only.
class MessageSegment {
 public:
  MessageSegment() = default;
  MessageSegment(std::uint32_t file_offset, std::uint32_t length, std::uint32_t logical_start)
      : file_offset(file_offset), length(length), logical_start(logical_start) {}
  MessageSegment(const MessageSegment&) = default;
  MessageSegment& operator=(const MessageSegment&) = default;
  virtual ~MessageSegment() = default;

  bool operator<(const MessageSegment& other) const { return logical_start < other.logical_start; }

  std::uint32_t file_offset = 0;
  std::uint32_t length = 0;
  std::uint32_t logical_start = 0;
};

class CNodeWrapper;
class CPartWrapper;
namespace tabrix {
class MessageAccess;
}

// The operations a host calls on a message, in slot order. See
// CFolderMessage for each one's contract.
class CFolderMessageBase {
 public:
  virtual int CloseNode(CNodeWrapper*& node) = 0;                          // 0
  virtual int OpenNode5(MimeArg v, CNodeWrapper*& node) = 0;               // 1
  virtual int OpenNode6(MimeArg v, CNodeWrapper*& node) = 0;               // 2
  virtual int OpenNode7(MimeArg v, CNodeWrapper*& node, MimeArg w) = 0;    // 3
  virtual int OpenNode8(MimeArg v, CNodeWrapper*& node, MimeArg w) = 0;    // 4
  virtual int Read(std::uint32_t position, int* bytes_read, void* buffer, int size) = 0;  // 5
  virtual int Reserved6(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                        std::uint32_t) = 0;                                // 6
  virtual int Reserved7(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                        std::uint32_t) = 0;                                // 7
  virtual int OpenPart12(MimeArg v, CPartWrapper*& part) = 0;              // 8
  virtual int OpenPart13(MimeArg v, CPartWrapper*& part) = 0;              // 9
  virtual int ClosePart(CPartWrapper*& part) = 0;                          // 10
  virtual int GetSize(int* size) = 0;                                      // 11
};

// A message of a folder (or one embedded in a MIME part). Its bytes are the
// segments joined; unreadable sectors read as zeros.
class CFolderMessage : public CFolderMessageBase {
 public:
  CFolderMessage();
  // Not virtual: only the library destroys messages (the destructor is run
  // directly, then the storage freed).
  ~CFolderMessage();
  CFolderMessage(const CFolderMessage&) = delete;
  CFolderMessage& operator=(const CFolderMessage&) = delete;

  // MIME operations. Opens store a new wrapper in the caller's pointer and
  // return 0; any MIME library failure gives -6 and no memory -2, with the
  // caller's pointer untouched. OpenNode6/7/8 and OpenPart12 parse the
  // message first if needed; OpenNode5 and OpenPart13 give -6 while it is
  // unparsed. Closes return -1 for a null pointer, else release the wrapper
  // and null the pointer; CloseNode also gives -1 while unparsed.
  int CloseNode(CNodeWrapper*& node) override;
  int OpenNode5(MimeArg v, CNodeWrapper*& node) override;
  int OpenNode6(MimeArg v, CNodeWrapper*& node) override;
  int OpenNode7(MimeArg v, CNodeWrapper*& node, MimeArg w) override;
  int OpenNode8(MimeArg v, CNodeWrapper*& node, MimeArg w) override;
  // Copies up to `size` bytes from logical `position` into buffer.
  // 0 (also when the message ends first; *bytes_read tells how many),
  // -1 buffer or bytes_read null (nothing written), -5 the file cannot be
  // positioned (*bytes_read counts the valid bytes placed), -8 position not
  // inside the message (*bytes_read 0).
  int Read(std::uint32_t position, int* bytes_read, void* buffer, int size) override;
  // Return -10.
  int Reserved6(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                std::uint32_t) override;
  int Reserved7(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                std::uint32_t) override;
  int OpenPart12(MimeArg v, CPartWrapper*& part) override;
  int OpenPart13(MimeArg v, CPartWrapper*& part) override;
  int ClosePart(CPartWrapper*& part) override;
  // Stores the message's size in bytes, at most 2^31 - 1 (bytes past that
  // cannot be reached); -1 when size is null.
  int GetSize(int* size) override;

  // True when the message was recovered from fixed (freed) blocks: a deleted
  // message, whose first 4 bytes of every 512 were overwritten by the client.
  bool fixed_block = false;

 private:
  // The library's own: it builds, parses and releases messages through it.
  friend class tabrix::MessageAccess;

  // The fields below fix the object's layout; only the library uses them.
  std::uint32_t total_size_ = 0;
  CTabrixFolder* folder_ = nullptr;
  std::vector<MessageSegment> segments_;
  void* file_ = nullptr;
  CMessageStream* stream_ = nullptr;
  CMIMEMessage* parsed_ = nullptr;
};

class CListWrapper;
class CItemWrapper;

// A MIME part. Forwards to the library; every nonzero library result is -6.
class CPartWrapper {
 public:
  virtual int CloseNode(CNodeWrapper*& node);                          // 0
  virtual int OpenNode5(MimeArg v, CNodeWrapper*& node);               // 1: index-th header field
  virtual int OpenNode6(MimeArg v, CNodeWrapper*& node);               // 2: field named v
  virtual int OpenNode7(MimeArg v, CNodeWrapper*& node, MimeArg w);    // 3: w-th field named v
  virtual int OpenNode8(MimeArg v, CNodeWrapper*& node, MimeArg w);    // 4
  // 5: decoded content (offset, buffer, size, size_t* read).
  virtual int Forward9(MimeArg a, MimeArg b, MimeArg c, MimeArg d);
  // 6: content type (buffer, size, size_t* length, 0, 0).
  virtual int Forward10(MimeArg a, MimeArg b, MimeArg c, MimeArg d, MimeArg e);
  // 7: file name (buffer, size, size_t* length, 0, 0).
  virtual int Forward11(MimeArg a, MimeArg b, MimeArg c, MimeArg d, MimeArg e);
  // 8: the message carried by a message/rfc822 part; close it with slot 9.
  virtual int OpenEmbeddedMessage(CFolderMessage*& message);
  virtual int CloseEmbeddedMessage(CFolderMessage*& message);          // 9
  virtual int Forward14(MimeArg a);                                    // 10: size_t* decoded size
  virtual ~CPartWrapper();                                             // 11

  CMIMEMessagePart* held = nullptr;
};

// A header field (or a parameter of one).
class CNodeWrapper {
 public:
  virtual int CloseNode(CNodeWrapper*& node);                          // 0
  virtual int OpenNode5(MimeArg v, CNodeWrapper*& node);               // 1: index-th parameter
  virtual int OpenNode6(MimeArg v, CNodeWrapper*& node);               // 2: parameter named v
  virtual int OpenNode7(MimeArg v, CNodeWrapper*& node, MimeArg w);    // 3
  virtual int OpenNode8(MimeArg v, CNodeWrapper*& node, MimeArg w);    // 4
  // 5: field name (buffer, size, size_t* length, 0).
  virtual int Forward9(MimeArg a, MimeArg b, MimeArg c, MimeArg d);
  // 6: raw value; 7: decoded value (buffer, size, size_t* length, 0, 0).
  virtual int Forward10(MimeArg a, MimeArg b, MimeArg c, MimeArg d, MimeArg e);
  virtual int Forward11(MimeArg a, MimeArg b, MimeArg c, MimeArg d, MimeArg e);
  virtual int Forward12(MimeArg a, MimeArg b);                         // 8: int64* time, int* zone
  virtual int Forward13(MimeArg a);                                    // 9: int* parameter count
  virtual int OpenList(CListWrapper*& list);                           // 10: address list
  virtual int CloseList(CListWrapper*& list);                          // 11
  virtual ~CNodeWrapper();                                             // 12

  CMIMENode* held = nullptr;
};

// An address list.
class CListWrapper {
 public:
  virtual int OpenItem0(MimeArg v, CItemWrapper*& item);  // 0: v-th mailbox, groups flattened
  virtual int OpenItem1(MimeArg v, CItemWrapper*& item);  // 1: v-th entry, a group counts once
  virtual int CloseItem(CItemWrapper*& item);              // 2

  CMIMEList* held = nullptr;
};

// One mailbox or group of an address list.
class CItemWrapper {
 public:
  virtual int Forward0(MimeArg a);                                         // 0: int* kind
  virtual int Forward1(MimeArg a, MimeArg b, MimeArg c, MimeArg d, MimeArg e);  // 1: name
  virtual int Forward2(MimeArg a, MimeArg b, MimeArg c, MimeArg d, MimeArg e);  // 2: address

  CMIMEItem* held = nullptr;
};

// Registers the progress callback (the address of a ProgressCallback, or 0
// for no reports) for folders opened from now on. Always 0.
TABRIX_EXPORT int OE_StartupTabrix(unsigned long callback);
// Does nothing. Always 0.
TABRIX_EXPORT int OE_ShutDownTabrix();
// Opens and scans a folder file. 0 and the folder in `folder`; -3 cannot be
// opened, -4 extension neither .dbx nor .mbx, -2 no memory (folder set to
// null if the scan had begun), -5/-6 from the scan (folder set to null).
// For -3 and -4 `folder` is not written.
TABRIX_EXPORT int OE_OpenFolder(char* path, CTabrixFolder*& folder);
// Closes the file, destroys the folder, nulls the pointer. -1 if null.
TABRIX_EXPORT int OE_CloseFolder(CTabrixFolder*& folder);

#endif  // TABRIX_TABRIX_H_
