/*
 * Pins the rectangles cell_rect returns for the splash's fixed layouts and for spacing, leftover
 * pixels and parents smaller than their margins.
 */
#include "ui/grid_layout.h"

#include <gtest/gtest.h>

namespace portable::ui {
namespace {

// The splash's three layouts give its fixed geometry.
TEST(GridLayoutTest, SplashGeometry) {
  EXPECT_EQ(cell_rect({1, 1, 0, 0}, 226, 98, 0, 0, 1, 1), (CellRect{0, 0, 226, 98}));
  EXPECT_EQ(cell_rect({1, 1, 1, 0}, 226, 98, 0, 0, 1, 1), (CellRect{1, 1, 224, 96}));
  const GridLayout panel{7, 3, 0, 0};
  EXPECT_EQ(cell_rect(panel, 224, 96, 2, 1, 1, 1), (CellRect{64, 32, 32, 32}));
  EXPECT_EQ(cell_rect(panel, 224, 96, 3, 1, 3, 1), (CellRect{96, 32, 96, 32}));
}

TEST(GridLayoutTest, SpacingRemaindersAndTinyParents) {
  EXPECT_EQ(cell_rect({3, 1, 2, 4}, 100, 20, 1, 0, 2, 1), (CellRect{35, 2, 62, 16}));  // cells of 29
  // 230 / 7 gives cells of 32 and 100 / 3 gives 33, so the leftover pixels stay unused beyond the
  // last cell.
  EXPECT_EQ(cell_rect({7, 3, 0, 0}, 230, 100, 6, 2, 1, 1), (CellRect{192, 66, 32, 33}));
  EXPECT_EQ(cell_rect({2, 2, 5, 0}, 4, 4, 1, 1, 1, 1), (CellRect{5, 5, 0, 0}));
}

}  // namespace
}  // namespace portable::ui
