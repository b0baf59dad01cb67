// A scriptable stand-in for the MIME library: records every call with its
// arguments, returns what a test sets, and hands out objects a test can
// recognise by their serial number.
#ifndef TABRIX_TESTS_SUPPORT_MIME_DOUBLE_H_
#define TABRIX_TESTS_SUPPORT_MIME_DOUBLE_H_

#include <map>
#include <string>
#include <vector>

#include "quorvin/quorvin.h"

namespace mime_double {

struct Call {
  std::string op;           // "Message.HeaderByName", "MP_OpenMessage", ...
  int object;               // serial of the object called (0 for free functions)
  std::vector<MpArg> args;  // value arguments in order; for handed back objects, their serial
};

// Every object the double hands out has a serial, unique per Reset.
struct Object {
  int serial;
  std::string kind;  // "message", "part", "node", "list", "item"
};

void Reset();
const std::vector<Call>& Calls();
// Calls of one operation only.
std::vector<Call> CallsOf(const std::string& op);
// The result the next calls of op return (default 0).
void SetResult(const std::string& op, int result);
// Objects handed out and not yet given back (by take-back or close).
int LiveObjects();
// Serial of an object handed out by the double (its address as the library
// knows it).
int SerialOf(const void* library_object);
// Serial of the newest object handed out.
int LastSerial();
// Frees an object the code under test kept (e.g. one it could not wrap).
void Release(int serial);
// Bytes MP_OpenMessage pulled through the stream at its last call.
const std::string& LastStreamBytes();
// How many bytes MP_OpenMessage asks for per read (default 1000).
void SetStreamChunk(int bytes);

}  // namespace mime_double

#endif  // TABRIX_TESTS_SUPPORT_MIME_DOUBLE_H_
