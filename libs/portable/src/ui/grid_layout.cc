/*
 * Places a child by solving the same one-dimensional problem twice, once for columns and once for
 * rows.
 */
#include "ui/grid_layout.h"

namespace portable::ui {
namespace {

struct Span {
  int start, length;
};

Span span_of(int size, int count, int margin, int spacing, int index, int span) {
  // With size 100, three cells, margin 5 and spacing 2, 86 is left and a cell is 28; index 1
  // starts at 35, and a span of 2 is 58 long.
  const int available = size - 2 * margin - (count - 1) * spacing;
  // A count of 0 or too little room gives cells of 0 instead of a division by zero or negative
  // sizes.
  const int cell = count > 0 && available > 0 ? available / count : 0;
  return {margin + index * (cell + spacing), span * cell + (span - 1) * spacing};
}

}  // namespace

CellRect cell_rect(const GridLayout& layout, int width, int height, int column, int row, int column_span,
                   int row_span) noexcept {
  const Span x = span_of(width, layout.columns, layout.margin, layout.spacing, column, column_span);
  const Span y = span_of(height, layout.rows, layout.margin, layout.spacing, row, row_span);
  return {x.start, y.start, x.length, y.length};
}

}  // namespace portable::ui
