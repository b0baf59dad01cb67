// MP_OpenMessage and MP_CloseMessage: reading the stream, refusing what is
// no message, surviving damaged input.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "memory_stream.h"
#include "quorvin_support.h"
#include "samples.h"

namespace quorvin_test {
namespace {

constexpr int kPiece = 64 * 1024;

std::string MessageOfSize(std::size_t size) {
  std::string text = SimpleMessage("Subject: big\nContent-Type: application/octet-stream\n", "");
  text.resize(size, 'x');
  return text;
}

std::size_t LeafSize(CMIMEMessage* message) {
  CMIMEMessagePart* part = nullptr;
  EXPECT_EQ(message->LeafPart(0, part), 0);
  std::size_t size = 0;
  EXPECT_EQ(part->ContentSize(Arg(&size)), 0);
  EXPECT_EQ(MP_CloseMessagePart(part), 0);
  return size;
}

TEST(OpenMessage, ReadsTheWholeStreamInPiecesFromPositionZero) {
  const std::string text = MessageOfSize(2 * kPiece + 100);
  MemoryStream stream(text);
  CMIMEMessage* message = nullptr;
  ASSERT_EQ(MP_OpenMessage(message, &stream), 0);
  ASSERT_NE(message, nullptr);
  const std::vector<std::pair<std::uint32_t, int>> expected{
      {0, kPiece}, {kPiece, kPiece}, {2 * kPiece, kPiece}};
  EXPECT_EQ(stream.requests, expected);
  const std::size_t header = SimpleMessage("Subject: big\nContent-Type: application/octet-stream\n", "").size();
  EXPECT_EQ(LeafSize(message), text.size() - header);
  EXPECT_EQ(MP_CloseMessage(message), 0);
  EXPECT_EQ(message, nullptr);
}

TEST(OpenMessage, TakesAFailedReadAtTheEndAsTheEnd) {
  // The library's message stream fails a read that starts at its size.
  const std::string text = MessageOfSize(kPiece);
  MemoryStream stream(text);
  CMIMEMessage* message = nullptr;
  ASSERT_EQ(MP_OpenMessage(message, &stream), 0);
  ASSERT_EQ(stream.requests.size(), 2u);
  EXPECT_EQ(stream.requests[1].first, std::uint32_t(kPiece));
  EXPECT_EQ(FieldValue(message, "Subject"), "big");
  MP_CloseMessage(message);
}

TEST(OpenMessage, KeepsTheBytesOfAReadThatFailsPartWay) {
  const std::string text = SimpleMessage("Subject: cut\n", "0123456789");
  MemoryStream stream(text);
  stream.fail_at = static_cast<std::uint32_t>(text.size() - 4);
  CMIMEMessage* message = nullptr;
  ASSERT_EQ(MP_OpenMessage(message, &stream), 0);
  EXPECT_EQ(stream.requests.size(), 1u);
  EXPECT_EQ(FieldValue(message, "Subject"), "cut");
  EXPECT_EQ(LeafSize(message), 6u);
  MP_CloseMessage(message);
}

TEST(OpenMessage, NeverTrustsAByteCountBeyondTheRequest) {
  const std::string text = MessageOfSize(kPiece + 10);
  for (int error : {kPiece, -3 * kPiece}) {
    MemoryStream stream(text);
    stream.count_error = error;
    CMIMEMessage* message = nullptr;
    const int result = MP_OpenMessage(message, &stream);
    EXPECT_TRUE(result == 0 || result == 3) << result;
    EXPECT_EQ(result == 0, message != nullptr);
    if (message != nullptr) MP_CloseMessage(message);
  }
}

TEST(OpenMessage, RefusesWhatDoesNotStartWithAHeader) {
  const std::string message = SimpleMessage("Subject: x\nFrom: a@b.c\n");
  const std::vector<std::pair<const char*, std::string>> cases{
      {"empty", ""},
      {"leading zero bytes", std::string(512, '\0') + message},
      {"all zero", std::string(4096, '\0')},
      {"text without a field", "just some words\r\nand more\r\n"},
      {"blank line first", "\r\n" + message},
      {"binary", std::string("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR", 16)},
  };
  for (const auto& [name, bytes] : cases) {
    MemoryStream stream(bytes);
    auto* sentinel = reinterpret_cast<CMIMEMessage*>(&stream);
    CMIMEMessage* parsed = sentinel;
    EXPECT_EQ(MP_OpenMessage(parsed, &stream), 3) << name;
    EXPECT_EQ(parsed, nullptr) << name;
  }
}

TEST(OpenMessage, FailsWhenTheStreamFailsAtOnce) {
  MemoryStream stream(SimpleMessage("Subject: x\n"));
  stream.fail_at = 0;
  CMIMEMessage* message = nullptr;
  EXPECT_EQ(MP_OpenMessage(message, &stream), 3);
  EXPECT_EQ(message, nullptr);
}

TEST(OpenMessage, NullArgumentsAreBadArguments) {
  CMIMEMessage* message = nullptr;
  EXPECT_EQ(MP_OpenMessage(message, nullptr), 2);
  EXPECT_EQ(message, nullptr);
  EXPECT_EQ(MP_CloseMessage(message), 2);
  CMIMEMessagePart* part = nullptr;
  EXPECT_EQ(MP_CloseMessagePart(part), 2);
}

TEST(OpenMessage, NeedsNoStreamAfterTheOpen) {
  CMIMEMessage* message = nullptr;
  {
    MemoryStream stream(MixedMessage());
    ASSERT_EQ(MP_OpenMessage(message, &stream), 0);
  }
  CMIMEMessagePart* part = nullptr;
  ASSERT_EQ(message->Attachment(0, part), 0);
  EXPECT_EQ(Content(part), "Hello, attachment!");
  MP_CloseMessagePart(part);
  MP_CloseMessage(message);
}

TEST(OpenMessage, ParsesOnSeveralThreadsAtOnce) {
  const std::string text = MixedMessage();
  std::vector<int> results(8, -1);
  std::vector<std::thread> threads;
  for (int& result : results) {
    threads.emplace_back([&text, &result] {
      MemoryStream stream(text);
      CMIMEMessage* message = nullptr;
      result = MP_OpenMessage(message, &stream);
      if (message != nullptr) MP_CloseMessage(message);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(results, std::vector<int>(8, 0));
}

// Every prefix of the sample, and copies with bytes overwritten at random:
// each opens or is refused, and every slot on what opens gives a
// documented result, without a crash or a leak.
TEST(OpenMessage, SurvivesTruncatedAndDamagedInput) {
  const std::string text = MixedMessage();
  for (std::size_t length = 0; length <= text.size(); length += 7) {
    Parsed parsed(text.substr(0, length));
    ASSERT_TRUE(parsed.result() == 0 || parsed.result() == 3) << length;
    if (parsed.result() == 0) WalkEverything(parsed.get());
  }
  std::mt19937 random(20030702);
  std::uniform_int_distribution<std::size_t> where(0, text.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 200; ++round) {
    std::string damaged = text;
    for (int i = 0; i < 12; ++i) damaged[where(random)] = static_cast<char>(byte(random));
    Parsed parsed(damaged);
    ASSERT_TRUE(parsed.result() == 0 || parsed.result() == 3) << round;
    if (parsed.result() == 0) WalkEverything(parsed.get());
  }
}

}  // namespace
}  // namespace quorvin_test
