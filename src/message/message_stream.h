#ifndef TABRIX_SRC_MESSAGE_MESSAGE_STREAM_H_
#define TABRIX_SRC_MESSAGE_MESSAGE_STREAM_H_

#include <cstdint>

#include "quorvin/quorvin.h"
#include "tabrix/tabrix.h"

// Feeds one message's bytes to the MIME library by forwarding to the
// message's Read. Owned and destroyed by that message.
class CMessageStream final : public CDataStream {
 public:
  // 0 on success; -1 without a target or for any failed read.
  int Read(std::uint32_t position, int* bytes_read, void* buffer, int size) override;

  CFolderMessage* target = nullptr;
};

#endif  // TABRIX_SRC_MESSAGE_MESSAGE_STREAM_H_
