#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "dbx/dbx_block.h"
#include "dbx/window_search.h"

namespace {

using tabrix::WindowSearch;

// The search as its contract states it, one position at a time.
std::vector<std::uint16_t> Expected(const unsigned char* b, std::uint32_t limit) {
  std::vector<std::uint16_t> out;
  for (std::uint32_t i = 0; i < limit; ++i) {
    if ((b[i + 5] == 1 || b[i + 5] == 2) && b[i + 6] == 0 && b[i + 7] == 0 && b[i + 10] == 0 &&
        b[i + 11] == 0) {
      out.push_back(static_cast<std::uint16_t>(i));
    }
  }
  return out;
}

std::vector<std::uint16_t> Found(WindowSearch kind, const unsigned char* b, std::uint32_t limit) {
  std::vector<std::uint16_t> out(limit + 1);
  out.resize(tabrix::FindHeaderCandidatesWith(kind, b, limit, out.data()));
  return out;
}

const WindowSearch kKinds[] = {WindowSearch::kPlain, WindowSearch::kSse2, WindowSearch::kAvx2};

void PutWord(unsigned char* p, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(v >> (8 * k));
}

TEST(WindowSearchTest, EveryImplementationFindsWhatThePlainTestFindsInDenseBytes) {
  // Bytes drawn mostly from those a header is made of, so that partial
  // matches of every kind lie at every alignment; every buffer start
  // alignment and every length up to a few vector blocks, then full windows.
  std::mt19937 rng(22);
  const unsigned char alphabet[] = {0x00, 0x00, 0x00, 0x01, 0x02, 0xFC, 0x10, 'a'};
  std::vector<unsigned char> bytes(8192 + 64 + 16);
  for (int round = 0; round < 40; ++round) {
    for (unsigned char& c : bytes) {
      c = rng() % 4 == 0 ? static_cast<unsigned char>(rng()) : alphabet[rng() % sizeof alphabet];
    }
    for (std::uint32_t shift = 0; shift < 64; shift += round % 2 == 0 ? 1 : 7) {
      const unsigned char* b = bytes.data() + shift;
      for (std::uint32_t limit : {0u, 1u, 15u, 16u, 17u, 63u, 64u, 65u, 127u, 128u, 129u, 200u,
                                  255u, 256u, 257u, 1000u, 8176u}) {
        const std::vector<std::uint16_t> want = Expected(b, limit);
        for (WindowSearch kind : kKinds) {
          if (!tabrix::WindowSearchAvailable(kind)) continue;
          ASSERT_EQ(Found(kind, b, limit), want)
              << "implementation " << static_cast<int>(kind) << ", round " << round << ", shift "
              << shift << ", limit " << limit;
        }
      }
    }
  }
}

TEST(WindowSearchTest, HeaderAtEveryPositionOfAWindowIsFoundAndNothingElse) {
  // Text around one header of each kind, moved over every position of a
  // full window, its last examined position (8175) and the first that is
  // the next window's (8176) included.
  const std::uint32_t kLimit = 8176;
  std::vector<unsigned char> bytes(8192 + 16, 'x');
  for (bool freed : {false, true}) {
    for (std::uint32_t at = 0; at < 8192 - 15; ++at) {
      std::vector<unsigned char> b = bytes;
      PutWord(&b[at], 0x41424344);  // offsets without zero bytes: no second match
      PutWord(&b[at + 4], freed ? 508 : 512);
      PutWord(&b[at + 8], freed ? 528 : 512);
      PutWord(&b[at + 12], 0x45464748);
      std::vector<std::uint16_t> want;
      if (at < kLimit) want.push_back(static_cast<std::uint16_t>(at));
      ASSERT_EQ(Expected(b.data(), kLimit), want) << at;
      for (WindowSearch kind : kKinds) {
        if (!tabrix::WindowSearchAvailable(kind)) continue;
        ASSERT_EQ(Found(kind, b.data(), kLimit), want)
            << "implementation " << static_cast<int>(kind) << ", header at " << at;
      }
    }
  }
}

TEST(WindowSearchTest, EveryHeaderTheScanAcceptsIsACandidate) {
  // The search may only leave out positions the scan's own test refuses:
  // for each block size and used length near the accepted ones, a header
  // that the test accepts is a candidate, at an odd and an even position.
  for (std::uint32_t size : {0u, 1u, 256u, 507u, 508u, 509u, 511u, 512u, 513u, 768u, 0x10200u}) {
    for (std::uint32_t used = 0; used <= 1100; ++used) {
      if (tabrix::ScanKind(size, used) == tabrix::DbxBlockKind::kNone) continue;
      for (std::uint32_t at : {3u, 64u}) {
        std::vector<unsigned char> b(200, 0xEE);
        PutWord(&b[at + 4], size);
        PutWord(&b[at + 8], used);
        for (WindowSearch kind : kKinds) {
          if (!tabrix::WindowSearchAvailable(kind)) continue;
          const std::vector<std::uint16_t> found = Found(kind, b.data(), 150);
          EXPECT_NE(std::find(found.begin(), found.end(), at), found.end())
              << "size " << size << ", used " << used << ", implementation "
              << static_cast<int>(kind);
        }
      }
    }
  }
}

TEST(WindowSearchTest, ThePlainSearchIsAlwaysThere) {
  EXPECT_TRUE(tabrix::WindowSearchAvailable(WindowSearch::kPlain));
}

}  // namespace
