#include "repair/lost_runs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tabrix_cli {
namespace {

// A recovered message from a template: each '#' marks a lost run of the 4
// bytes after it, which the free list's pointer overwrote.
struct Damaged {
  std::string bytes;
  std::vector<LostRun> runs;
};

Damaged Overwrite(const std::string& text) {
  Damaged d;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '#') {
      d.bytes += text[i];
      continue;
    }
    d.runs.push_back({d.bytes.size(), 4});
    d.bytes += std::string("\x10\x2A\x00\x00", 4);
    i += 4;
  }
  return d;
}

std::string Repaired(const std::string& text) {
  const Damaged d = Overwrite(text);
  return RepairLostRuns(d.bytes, d.runs, false).bytes;
}

TEST(RepairLostRuns, RestoresHeaderNamesFromTheirSurvivingLetters) {
  const struct {
    const char* damaged;
    const char* repaired;
  } cases[] = {
      // The first field's name, as the chain test's probes see it.
      {"#Received: from a\r\n\r\n", "Received: from a\r\n\r\n"},
      {"#Return-Path: <a@b>\r\n\r\n", "Return-Path: <a@b>\r\n\r\n"},
      {"#Content-Type: text/plain\r\n\r\n", "Content-Type: text/plain\r\n\r\n"},
      {"#Message-ID: <1@b>\r\n\r\n", "Message-ID: <1@b>\r\n\r\n"},
      {"#Subject: hi\r\n\r\n", "Subject: hi\r\n\r\n"},
      {"#MIME-Version: 1.0\r\n\r\n", "MIME-Version: 1.0\r\n\r\n"},
      {"#X-MimeOLE: Produced\r\n\r\n", "X-MimeOLE: Produced\r\n\r\n"},
      {"#Errors-To: a@b\r\n\r\n", "Errors-To: a@b\r\n\r\n"},
      {"#Envelope-To: a@b\r\n\r\n", "Envelope-To: a@b\r\n\r\n"},
      {"#X-From_: a@b\r\n\r\n", "X-From_: a@b\r\n\r\n"},
      // Case is ignored in what survives and kept.
      {"#MIME-VERSION: 1.0\r\n\r\n", "MIME-VERSION: 1.0\r\n\r\n"},
      // Four-letter names, judged by the value.
      {"#Date: Mon, 3 Mar 2003 12:22:02 +0100\r\n\r\n",
       "Date: Mon, 3 Mar 2003 12:22:02 +0100\r\n\r\n"},
      {"#From: Greta <g@example.org>\r\n\r\n", "From: Greta <g@example.org>\r\n\r\n"},
      {"#Xyzw: something else\r\n\r\n", "X-Lost: something else\r\n\r\n"},
      // A name no list knows keeps its letters under a neutral prefix.
      {"#Frobnicate: yes\r\n\r\n", "X-Lost-nicate: yes\r\n\r\n"},
      // A name cut later in the line, and one whose colon was lost.
      {"Subject: a\r\nCont#ent-Type: text/plain\r\n\r\n",
       "Subject: a\r\nContent-Type: text/plain\r\n\r\n"},
      {"Subje#ct: Tickets\r\n\r\n", "Subject: Tickets\r\n\r\n"},
      // One letter and the blank after the colon tell From from the rest.
      {"X: y\r\nF#rom: Walter <w@x>\r\n\r\n", "X: y\r\nFrom: Walter <w@x>\r\n\r\n"},
      // A name no list knows keeps a colon: without one the header would end.
      {"X: y\r\nZq#uux: v\r\n\r\n", "X: y\r\nZqXXX: v\r\n\r\n"},
      // The run held a line break and the start of the next field.
      {"Subject: abc#\r\nFrom: x@y\r\n\r\n", "Subject: abc\r\nFrom: x@y\r\n\r\n"},
      {"Subject: ab#c\r\nFrom: x@y\r\n\r\n", "Subject: ab?\r\nFrom: x@y\r\n\r\n"},
      {"Subject: a\r#\nDate: Mon, 3 Mar 2003 12:22:02 +0100\r\n\r\n",
       "Subject: a\r\nDate: Mon, 3 Mar 2003 12:22:02 +0100\r\n\r\n"},
      // A folded address line, and a field of two letters.
      {"To: a@b,\r\n#\tbob <c@d>\r\n\r\n", "To: a@b,\r\n ??? <c@d>\r\n\r\n"},
      {"Subject: a\r\n#To: bob <c@d>\r\n\r\n", "Subject: a\r\nTo: bob <c@d>\r\n\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Repaired(c.damaged), c.repaired) << c.damaged;
}

TEST(RepairLostRuns, FillsValuesSoThatTheHeaderStaysOneField) {
  const struct {
    const char* damaged;
    const char* repaired;
  } cases[] = {
      {"Subject: Tickets f#or the concert\r\n\r\n", "Subject: Tickets f????he concert\r\n\r\n"},
      // The CR before an LF that survived is kept.
      {"Subject: Tick#ets\r\nX: y\r\n\r\n", "Subject: Tick???\r\nX: y\r\n\r\n"},
      // A lost line break cannot be told from text; the field goes on.
      {"Subject: Tick#et\nX: y\n\n", "Subject: Tick????: y\n\n"},
      // An encoded word's opening comes back from its charset's letters.
      {"Subject: Fwd: =?U#TF-8?B?5pel5pys?=\r\n\r\n", "Subject: Fwd: =?UTF-8?B?5pel5pys?=\r\n\r\n"},
      // Inside a base64 encoded word a '?' would end it.
      {"Subject: =?utf-8?B?w6nDqSBl#w6nDqQ==?=\r\n\r\n",
       "Subject: =?utf-8?B?w6nDqSBlPz8/qQ==?=\r\n\r\n"},
      // MIME's own words come back from a few letters.
      {"Content-Type: mul#tipart/mixed; boundary=\"b\"\r\n\r\n--b--\r\n",
       "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b--\r\n"},
      {"Content-Transfer-Encoding:# base64\r\n\r\n", "Content-Transfer-Encoding: base64\r\n\r\n"},
      {"Content-Type: multipart/mixed#;\r\n\tboundary=\"b\"\r\n\r\n--b--\r\n",
       "Content-Type: multipart/mixed;\r\n\tboundary=\"b\"\r\n\r\n--b--\r\n"},
      {"Content-Type: multipart/mixed;\r\n#\tboundary=\"b\"\r\n\r\n--b--\r\n",
       "Content-Type: multipart/mixed;\r\n\tboundary=\"b\"\r\n\r\n--b--\r\n"},
      {"Content-Type: text/plain;\r\n\tcharset=\"ut#f-8\"\r\n\r\n",
       "Content-Type: text/plain;\r\n\tcharset=\"utf-8\"\r\n\r\n"},
      {"Content-Transfer-Encodin#g: base64\r\n\r\n", "Content-Transfer-Encoding: base64\r\n\r\n"},
      {"Content-Transfer-Encoding: base#64\r\nContent-Disposition: inline\r\n\r\n",
       "Content-Transfer-Encoding: base64\r\nContent-Disposition: inline\r\n\r\n"},
      {"Content-Type: image/j#peg;\r\n name=\"a.jpg\"\r\n\r\n",
       "Content-Type: image/jpeg;\r\n name=\"a.jpg\"\r\n\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Repaired(c.damaged), c.repaired) << c.damaged;
}

TEST(RepairLostRuns, RebuildsBoundariesFromTheOtherSide) {
  // A boundary parameter cut by a run comes back from the body's boundary
  // lines; a boundary line cut by one from the parameter.
  const std::string head = "Content-Type: multipart/mixed; boundary=\"=_Next";
  EXPECT_EQ(Repaired(head +
                     "#Part_01\"\r\n\r\n--=_NextPart_01\r\nX: 1\r\n\r\nA\r\n--=_NextPart_01--\r\n"),
            head + "Part_01\"\r\n\r\n--=_NextPart_01\r\nX: 1\r\n\r\nA\r\n--=_NextPart_01--\r\n");
  EXPECT_EQ(
      Repaired("Content-Type: multipart/mixed; "
               "boundary#=\"--=_P\"\r\n\r\n----=_P\r\n\r\nA\r\n----=_P--\r\n"),
      "Content-Type: multipart/mixed; boundary=\"--=_P\"\r\n\r\n----=_P\r\n\r\nA\r\n----=_P--\r\n");
  EXPECT_EQ(Repaired(head + "Part#_01\"\r\n\r\n--=_NextPart_01\r\n\r\nA\r\n--=_NextPart_01--\r\n"),
            head + "Part_01\"\r\n\r\n--=_NextPart_01\r\n\r\nA\r\n--=_NextPart_01--\r\n");
  EXPECT_EQ(
      Repaired(
          "Content-Type: "
          "multipart/mixed;\r\n\tboundar#y=\"--=_P\"\r\n\r\n----=_P\r\n\r\nA\r\n----=_P--\r\n"),
      "Content-Type: "
      "multipart/mixed;\r\n\tboundary=\"--=_P\"\r\n\r\n----=_P\r\n\r\nA\r\n----=_P--\r\n");
  const std::string full = head + "Part_01\"\r\n\r\n";
  // A part's header name right after a boundary line.
  EXPECT_EQ(
      Repaired(full +
               "--=_NextPart_01\r#\nContent-Type: text/plain\r\n\r\nA\r\n--=_NextPart_01--\r\n"),
      full + "--=_NextPart_01\r\nContent-Type: text/plain\r\n\r\nA\r\n--=_NextPart_01--\r\n");
  EXPECT_EQ(Repaired(full + "--=_NextPart_01\r\nX: 1\r\n\r\nAB#\r\n--=_NextPart_01--\r\n"),
            full + "--=_NextPart_01\r\nX: 1\r\n\r\nAB\r\n--=_NextPart_01--\r\n");
  EXPECT_EQ(Repaired(full + "--=_NextPart_01\r\nX: 1\r\n\r\nAB\r\n--=_#NextPart_01--\r\n"),
            full + "--=_NextPart_01\r\nX: 1\r\n\r\nAB\r\n--=_NextPart_01--\r\n");
}

TEST(RepairLostRuns, KeepsBase64LinesAlignedAcrossALostRun) {
  // Lines of 8 base64 characters: a run inside a line, one over a line
  // break, one at a line's start. Every line keeps its length, and the
  // filler follows the 4-character groups ("Pz8/" decodes to "???").
  const std::string head = "Content-Transfer-Encoding: base64\r\n\r\n";
  const struct {
    const char* damaged;
    const char* repaired;
  } cases[] = {
      {"QUJDREVG\r\nQU#JDREVG\r\nQUJDREVG\r\n", "QUJDREVG\r\nQU8/PzVG\r\nQUJDREVG\r\n"},
      {"QUJDREVG\r\nQUJDRE#VG\r\nQUJDREVG\r\n", "QUJDREVG\r\nQUJDRE8/\r\nQUJDREVG\r\n"},
      {"QUJDREVG\r\nQUJDREVG#\r\nQUJDREVG\r\n", "QUJDREVG\r\nQUJDREVG\r\nPzJDREVG\r\n"},
      {"QUJDREVG\r\nQUJDREVG\r\n#QUJDREVG\r\n", "QUJDREVG\r\nQUJDREVG\r\nPz8/REVG\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Repaired(head + c.damaged), head + c.repaired) << c.damaged;
  }
  // The blank line that ends a part's header, lost before its base64 body.
  const std::string line = "QUJDREVGQUJDREVGQUJDREVGQUJDREVGQUJDREVGQUJD\r\n";
  EXPECT_EQ(Repaired("Content-Transfer-Encoding: base64\r\n#\r\n" + line + line),
            "Content-Transfer-Encoding: base64\r\n\r\nPz" + line.substr(2) + line);
  EXPECT_EQ(Repaired("Content-Transfer-Encoding: base6#4\r\n\r\n" + line),
            "Content-Transfer-Encoding: base64\r\n\r\n" + line);
}

TEST(RepairLostRuns, MarksLostTextWithQuestionMarks) {
  EXPECT_EQ(Repaired("Subject: a\r\n\r\nHello w#orld, again.\r\n"),
            "Subject: a\r\n\r\nHello w????, again.\r\n");
}

TEST(RepairFreedBlockMessage, ListsEveryChangeAndDropsTheLastBlocksUnusedEnd) {
  std::string text = "Subject: hello\r\nFrom: a@b\r\n\r\n" + std::string(600, 'x') + "\r\n";
  std::string bytes = text;
  bytes.replace(0, 4, std::string("\x10\x2A\x00\x00", 4));
  bytes.replace(512, 4, std::string("\0\0\0\0", 4));
  bytes.resize(1024, '\0');
  const RepairedMessage r = RepairFreedBlockMessage(bytes);
  std::string expected = text;
  expected.replace(512, 4, "????");
  EXPECT_EQ(r.bytes, expected);
  ASSERT_EQ(r.changes.size(), 3u);
  EXPECT_EQ(r.changes[0].position, 0u);
  EXPECT_EQ(r.changes[0].text, "Subj");
  EXPECT_EQ(r.changes[1].position, 512u);
  EXPECT_EQ(r.changes[2].position, text.size());
  EXPECT_EQ(r.changes[2].length, 1024 - text.size());
  EXPECT_EQ(r.changes[2].text, "");
}

TEST(FreedBlockRuns, CoverTheFirstFourBytesOfEvery512) {
  const std::vector<LostRun> runs = FreedBlockRuns(1026);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1].position, 512u);
  EXPECT_EQ(runs[2].position, 1024u);
  EXPECT_EQ(runs[2].length, 2u);
}

}  // namespace
}  // namespace tabrix_cli

namespace tabrix_cli {
namespace {

// Mail-like text of every kind the repair looks at (header fields, folded
// lines, boundaries, base64 and text bodies), and random bytes, with the
// overwritten runs of a freed-block message: the changes listed must turn
// the recovered bytes into exactly the bytes written, whatever they hold.
TEST(RepairFreedBlockMessage, ItsChangesRebuildTheBytesWrittenFromAnyInput) {
  std::uint64_t state = 42;
  const auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33);
  };
  const char* pieces[] = {
      "Received: from a by b; Mon, 3 Mar 2003 12:22:02 +0100\r\n",
      "Subject: =?utf-8?B?w6nDqSBlw6nDqQ==?=\r\n",
      "From: Greta <g@example.org>\r\n",
      "Content-Type: multipart/mixed;\r\n\tboundary=\"=_P\"\r\n",
      "Content-Transfer-Encoding: base64\r\n",
      "\r\n",
      "--=_P\r\n",
      "--=_P--\r\n",
      "QUJDREVGQUJDREVGQUJDREVGQUJDREVGQUJDREVGQUJDREVGQUJDREVGQUJDREVGQUJDREVGQUJD\r\n",
      "Some text of a body, with = signs and ?s.\r\n",
      "\tfolded, line\r\n",
      ":\r\n",
  };
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    const std::size_t size = 1 + next() % 5000;
    while (bytes.size() < size) {
      if (next() % 7 == 0) {
        bytes += static_cast<char>(next() & 0xFF);
      } else {
        bytes += pieces[next() % (sizeof pieces / sizeof pieces[0])];
      }
    }
    bytes.resize(size);
    if (round % 3 == 0) bytes.resize((size + 511) / 512 * 512, '\0');
    for (std::size_t at = 0; at < bytes.size(); at += 512) {
      for (std::size_t k = 0; k < 4 && at + k < bytes.size(); ++k) {
        bytes[at + k] = static_cast<char>(next() & 0xFF);
      }
    }
    const RepairedMessage r = RepairFreedBlockMessage(bytes);
    std::string rebuilt;
    std::uint64_t at = 0;
    for (const ByteChange& c : r.changes) {
      ASSERT_GE(c.position, at) << round;
      ASSERT_LE(c.position + c.length, bytes.size()) << round;
      rebuilt += bytes.substr(at, c.position - at) + c.text;
      at = c.position + c.length;
    }
    rebuilt += bytes.substr(at);
    EXPECT_EQ(rebuilt, r.bytes) << round;
  }
}

// Hostile messages: the repair's work grows with the message, so that four
// times the bytes is about four times the work, not sixteen (each lost run
// once read its whole line again, or walked every open boundary).
std::string Repeated(const std::string& start, const std::string& unit, std::size_t size) {
  std::string text = start;
  while (text.size() < size) text += unit;
  return text;
}

std::uint64_t RepairSteps(const std::string& message) {
  return RepairFreedBlockMessage(message).steps;
}

TEST(RepairFreedBlockMessage, DoesWorkInProportionToTheMessageWhateverItsShape) {
  const std::string head = "From: a@b\r\nDate: Mon, 3 Mar 2003 12:22:02 +0100\r\n";
  const auto header_line = [&](const std::string& start, const std::string& unit) {
    return [=](std::size_t n) { return head + Repeated(start, unit, n) + "\r\n\r\ntext\r\n"; };
  };
  const struct {
    const char* shape;
    std::function<std::string(std::size_t)> make;
  } cases[] = {
      {"a long Subject", header_line("Subject:", " a")},
      {"a long To list", header_line("To:", " u@example.org,")},
      {"many encoded words", header_line("Subject:", " =?utf-8?q?caf=C3=A9?=")},
      {"an encoded word that never ends", header_line("Subject: =?utf-8?b?", "QUJD")},
      {"many parameter parts", header_line("Content-Type: text/plain;", " name*1*=abc;")},
      {"a long quoted value", header_line("Content-Type: text/plain; name=\"", "a")},
      {"a boundary that never ends",
       header_line("Content-Type: multipart/mixed; boundary=\"", "a")},
      {"a line of name letters", header_line("X", "a")},
      {"a line of tabs", header_line("Subject:", "\t")},
      {"a one-line base64 body",
       [&](std::size_t n) {
         return head + "Content-Transfer-Encoding: base64\r\n\r\n" + Repeated("", "QUJD", n) +
                "\r\n";
       }},
      {"two long base64 lines",
       [&](std::size_t n) {
         return head + "Content-Transfer-Encoding: base64\r\n\r\n" +
                Repeated("", "QUJD", n / 2) + "\r\n" + Repeated("", "QUJD", n / 2) + "\r\n";
       }},
      {"multiparts nested in one another with one boundary",
       [&](std::size_t n) {
         return head +
                Repeated("", "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\nx\r\n--b\r\n",
                         n) +
                "Content-Type: text/plain\r\n\r\ninnermost\r\n";
       }},
  };
  const std::size_t n = 64 * 1024;
  for (const auto& c : cases) {
    const std::uint64_t small = RepairSteps(c.make(n));
    const std::uint64_t large = RepairSteps(c.make(4 * n));
    EXPECT_LT(large, 5 * small) << c.shape << ": " << small << " steps, then " << large;
    // Each byte is looked at a few times at most.
    EXPECT_LT(large, 40 * 4 * n) << c.shape;
  }
}

}  // namespace
}  // namespace tabrix_cli
