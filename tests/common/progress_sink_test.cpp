/*
 * Tests progress_percent(i, n), the percent shown after item i of n items.
 */
#include "common/progress_sink.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace velk {
namespace {

TEST(ProgressPercent, DivisionComesBeforeMultiplication) {
  auto sequence = [](std::size_t n) {
    std::vector<int> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(progress_percent(i, n));
    return out;
  };
  EXPECT_EQ(sequence(3), (std::vector<int>{33, 66, 100}));
  EXPECT_EQ(sequence(1), (std::vector<int>{100}));
  EXPECT_EQ(sequence(7), (std::vector<int>{14, 28, 42, 57, 71, 85, 100}));
  const auto hundred = sequence(100);
  EXPECT_EQ(hundred[28], 28);
  // With n = 100 the answers are not simply i + 1: the fraction is formed before scaling, so i =
  // 28 gives 28 while i = 29 gives 30.
  EXPECT_EQ(hundred[29], 30);
  EXPECT_EQ(hundred[56], 56);
  EXPECT_EQ(hundred[57], 57);
  EXPECT_EQ(hundred[99], 100);
}

}  // namespace
}  // namespace velk
