#!/bin/sh
# Runs a command with its temporary folder on a small memory file system of its own, mounted in
# a user and mount namespace of its own: run-on-small-disk.sh [--disk-only] SIZE COMMAND [ARGS...].
# The command finds that folder in ORVANE_SMALL_DISK (and TMPDIR), so a test can fill the disk its
# files lie on; with --disk-only TMPDIR stays as it is, so that the disk holds only what the test
# puts there (not its log, nor its other folders). Where the machine refuses such a namespace,
# the command runs as it is, without the variable (the tests that need the disk skip). Its exit
# status is the command's.
set -u
tmp=yes
if [ "$1" = --disk-only ]; then
  tmp=no
  shift
fi
size=$1
shift
folder=$(mktemp -d "${TMPDIR:-/tmp}/small-disk.XXXXXX") || exit 1
if unshare -Urm -- sh -c 'mount -t tmpfs -o size=1m tmpfs "$1"' sh "$folder" 2>/dev/null; then
  unshare -Urm -- sh -c 'size=$1 disk=$2 tmp=$3 && shift 3 && mount -t tmpfs -o "size=$size" tmpfs "$disk" &&
    if [ "$tmp" = yes ]; then export TMPDIR="$disk"; fi &&
    ORVANE_SMALL_DISK="$disk" exec "$@"' sh "$size" "$folder" "$tmp" "$@"
else
  "$@"
fi
status=$?
rmdir "$folder"
exit "$status"
