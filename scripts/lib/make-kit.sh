#!/usr/bin/env bash
# Packs the release kit from the builds as they stand (scripts/kit builds
# first): OUT_DIR/twpack-VERSION-linux-x86_64.tar.gz and
# OUT_DIR/twpack-VERSION-windows-x64.zip, the same bytes every time from the
# same build. Prints both paths. Usage: make-kit.sh OUT_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"
mkdir -p "$1"
kit=$(cd "$1" && pwd)

twpack=build/release/bin/twpack
if ldd "$twpack" | grep -Eq 'libasan|libubsan|libtsan|liblsan'; then
  echo "kit: $twpack links a sanitizer runtime; the kit carries release builds only" >&2
  exit 1
fi
version=$("$twpack" --version | awk '{print $2}')
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 0)}

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install build/windows --prefix "$stage/install" >/dev/null

# Linux x86-64: twpack, the bare launcher, the CMake package.
linux=$stage/linux/twpack
mkdir -p "$linux/bin"
cp "$stage/install/bin/twpack" "$stage/install/bin/portable_bare.exe" "$linux/bin/"
cp -r "$stage/install/lib" "$linux/lib"
cp tools/twpack/kit/README.md "$linux/README.md"

# Windows x64: twpack.exe and the bare launcher, side by side.
windows=$stage/windows/twpack
mkdir -p "$windows"
cp "$stage/install/bin/twpack.exe" "$stage/install/bin/portable_bare.exe" "$windows/"
cp tools/twpack/kit/README.md "$windows/README.md"

# Modes and times of the build's files do not reach the kit.
for tree in "$stage/linux" "$stage/windows"; do
  find "$tree" -type d -exec chmod 755 {} +
  find "$tree" -type f -exec chmod 644 {} +
  find "$tree" -type f \( -name twpack -o -name '*.exe' \) -exec chmod 755 {} +
  find "$tree" -exec env TZ=UTC touch -h -d "@$epoch" {} +
done

linux_archive=$kit/twpack-$version-linux-x86_64.tar.gz
windows_archive=$kit/twpack-$version-windows-x64.zip
rm -f "$linux_archive" "$windows_archive"
tar -C "$stage/linux" --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner --format=gnu \
  -cf - twpack | gzip -n -9 >"$linux_archive"
(cd "$stage/windows" && find twpack | LC_ALL=C sort | TZ=UTC zip -q -X -D -9 "$windows_archive" -@)
echo "$linux_archive"
echo "$windows_archive"
