#include "common/page_warmer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "common/large_block.h"

namespace tavrin {
namespace {

TEST(PageWarmerTest, OneJobStartsNoThread) {
  PageWarmer warmer(1);
  EXPECT_FALSE(warmer.active());
  std::vector<char> buffer(64);
  warmer.filling(0, buffer.data(), buffer.data() + buffer.size());  // does nothing
}

// Warming faults pages in and never changes what they hold: a writer filling buffers
// while the warmer follows it (and runs ahead of it, and over what is filled already)
// reads back every byte it wrote.
TEST(PageWarmerTest, WarmedBuffersKeepWhatIsWrittenIntoThem) {
  constexpr std::size_t BYTES = std::size_t{24} << 20;
  for (const unsigned jobs : {1u, 2u, 8u}) {
    PageWarmer warmer(jobs);
    LargeBlockAllocator<std::uint64_t> alloc;
    const std::size_t words = BYTES / sizeof(std::uint64_t);
    std::vector<std::uint64_t*> buffers;
    for (std::size_t slot = 0; slot < PageWarmer::SLOTS; ++slot)
      buffers.push_back(alloc.allocate(words));
    for (std::size_t i = 0; i < words; ++i) {
      for (std::size_t slot = 0; slot < PageWarmer::SLOTS; ++slot) {
        buffers[slot][i] = i * 31 + slot;
        if (i % 4096 == 0) {
          // Now behind, now ahead of the writer, now over what it wrote.
          const std::size_t at = slot == 1 ? i / 2 : i;
          warmer.filling(slot, buffers[slot] + at, buffers[slot] + words);
        }
      }
    }
    bool same = true;
    for (std::size_t slot = 0; slot < PageWarmer::SLOTS; ++slot) {
      for (std::size_t i = 0; i < words; ++i)
        same = same && buffers[slot][i] == i * 31 + slot;
    }
    EXPECT_TRUE(same) << jobs << " jobs";
    for (std::uint64_t* buffer : buffers) alloc.deallocate(buffer, words);
  }
}

// A buffer may go while it is followed; the warmer then faults nothing in there, or
// memory that another owner holds, unchanged.
TEST(PageWarmerTest, ABufferThatGoesWhileFollowedIsNoFault) {
  PageWarmer warmer(2);
  for (int round = 0; round < 20; ++round) {
    LargeBlockAllocator<char> alloc;
    const std::size_t bytes = std::size_t{8} << 20;
    char* buffer = alloc.allocate(bytes);
    warmer.filling(0, buffer, buffer + bytes);
    alloc.deallocate(buffer, bytes);
  }
  std::vector<char> kept(1 << 20, 'x');
  warmer.filling(0, kept.data(), kept.data() + kept.size());
  std::this_thread::yield();
  EXPECT_EQ(std::count(kept.begin(), kept.end(), 'x'), static_cast<long>(kept.size()));
}

}  // namespace
}  // namespace tavrin
