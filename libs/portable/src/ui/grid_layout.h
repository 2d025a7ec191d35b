// A grid of equal cells inside a parent's client area, as the splash lays
// out its picture controls.
#pragma once

namespace portable::ui {

struct CellRect {
  int x, y, width, height;
  friend bool operator==(const CellRect&, const CellRect&) = default;
};

struct GridLayout {
  int columns = 1;
  int rows = 1;
  int margin = 0;   // on all four sides
  int spacing = 0;  // between cells, both ways
};

// The rectangle of a child at (`column`, `row`) spanning `column_span` x
// `row_span` cells, in a parent whose client area is `width` x `height`.
// Cells share the space left by margins and spacing equally; the division
// truncates, so a remainder stays empty at the right and bottom.
[[nodiscard]] CellRect cell_rect(const GridLayout& layout, int width, int height, int column, int row, int column_span,
                                 int row_span) noexcept;

}  // namespace portable::ui
