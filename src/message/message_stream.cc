/*
 * Serves the MIME library's reads from the target message and folds each failure code of that
 * message into kNullPointer.
 */
#include "message/message_stream.h"

int CMessageStream::Read(std::uint32_t position, int* bytes_read, void* buffer, int size) {
  if (target == nullptr) return tabrix::kNullPointer;
  CFolderMessageBase* message = target;  // through the table, as a host would
  return message->Read(position, bytes_read, buffer, size) == tabrix::kOk ? tabrix::kOk
                                                                          : tabrix::kNullPointer;
}
