#!/usr/bin/env bash
# A small file system for the full-disk test, set up and taken down by CTest
# around the Windows integration tests.
#
#   small-disk.sh mount DIR     an 8 MiB tmpfs at DIR, marked by the file
#                               DIR/small-disk
#   small-disk.sh unmount DIR   takes it down again
#
# Where mounting is not allowed (not root, a container without the right),
# it says so and leaves no DIR: the test then skips. Both always succeed.
set -u
action=${1:-}
dir=${2:-}
if [ -z "$action" ] || [ -z "$dir" ]; then
  echo "usage: small-disk.sh mount|unmount DIR" >&2
  exit 2
fi

take_down() {
  if mountpoint -q "$dir" 2>/dev/null; then
    umount "$dir" 2>/dev/null || umount -l "$dir" 2>/dev/null || true
  fi
  if [ -d "$dir" ] && ! mountpoint -q "$dir" 2>/dev/null; then
    rm -rf "$dir"
  fi
}

case $action in
  mount)
    take_down  # what an interrupted run left
    mkdir -p "$dir"
    if reason=$(mount -t tmpfs -o size=8m,mode=0777 portable-small-disk "$dir" 2>&1); then
      echo "the small disk of the full-disk test" >"$dir/small-disk"
      echo "small disk: an 8 MiB tmpfs at $dir"
    else
      rmdir "$dir" 2>/dev/null || true
      reason=$(echo "$reason" | tr -s '\n\t ' ' ')
      echo "small disk: cannot mount a tmpfs at $dir (${reason:-refused}); the full-disk test will skip"
    fi
    ;;
  unmount)
    take_down
    ;;
  *)
    echo "usage: small-disk.sh mount|unmount DIR" >&2
    exit 2
    ;;
esac
exit 0
