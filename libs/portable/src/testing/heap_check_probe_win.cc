// Proves that the Windows tests run under Wine's heap checks
// (WINEDEBUG=warn+heap, which scripts/test sets): a planted use-after-free of
// the kind twpack.exe once shipped (a path read after the string holding it
// was freed) must read the checks' fill (0xfeee), not the path and not
// whatever a later allocation put there. Without the checks a freed block is
// reused at once, and a fault of this kind passes or fails by luck.
//
// Exits 0 when the freed text reads as the fill, 1 (with a line saying why)
// otherwise.
#include <cstdio>
#include <string>

namespace {

// Reads through a pointer the compiler cannot reason about, so that the
// planted read happens as written.
[[gnu::noinline]] char16_t unit_at(const volatile char16_t* text, int index) { return text[index]; }

constexpr char16_t kFreedFill = 0xfeee;

}  // namespace

int main() {
  auto* path = new std::u16string(u"C:\\work\\Vendor App\\Vendor.exe");
  const volatile char16_t* text = path->data();
  delete path;
  // What the freed block would hold next if it were reused at once.
  const std::u16string later(64, u'x');

  bool all_fill = true;
  for (int index = 0; index < 8; ++index) all_fill = all_fill && unit_at(text, index) == kFreedFill;
  if (all_fill && later.size() == 64) return 0;
  std::fprintf(stderr,
               "heap check probe: a read after free did not see the heap checks' fill (read %04x): "
               "run the Windows tests with WINEDEBUG=warn+heap, as scripts/test does\n",
               static_cast<unsigned>(unit_at(text, 0)));
  return 1;
}
