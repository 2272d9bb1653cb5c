#!/usr/bin/env bash
# A slow device for the copy benchmark: an ext4 file system on a loop device whose writes are
# throttled (cgroup v1 blkio, or v2 io.max on the root group where the kernel offers it).
# Run as root.
#
#   bench/slow-device.sh up MOUNTPOINT [SIZE_MB [MB_PER_S]]   (defaults 1200 and 20)
#   bench/slow-device.sh down MOUNTPOINT
#
# `up` keeps the image beside the mount point (MOUNTPOINT.img). Writes reach the device at the
# rate given, as a USB stick takes them; reads stay fast. Then for instance:
#   oribel_bench_fileop --slow-dir MOUNTPOINT
set -euo pipefail

usage() {
    echo "usage: bench/slow-device.sh up MOUNTPOINT [SIZE_MB [MB_PER_S]] | down MOUNTPOINT" >&2
    exit 2
}

[[ $# -ge 2 ]] || usage
action=$1
point=$(realpath -m "$2")
image=$point.img
v1=/sys/fs/cgroup/blkio/blkio.throttle.write_bps_device
v2=/sys/fs/cgroup/io.max

throttle() { # MAJ:MIN BYTES_PER_S (0: none)
    if [[ -w $v1 ]]; then
        echo "$1 $2" >"$v1"
    elif [[ -w $v2 ]]; then
        if [[ $2 == 0 ]]; then echo "$1 wbps=max" >"$v2"; else echo "$1 wbps=$2" >"$v2"; fi
    else
        echo "slow-device: no blkio or io.max throttle here" >&2
        return 1
    fi
}

case $action in
up)
    [[ $# -le 4 ]] || usage
    size=${3:-1200}
    rate=${4:-20}
    mkdir -p "$point"
    truncate -s "${size}M" "$image"
    mkfs.ext4 -q -F "$image"
    loop=$(losetup -f --show "$image")
    mount "$loop" "$point"
    if ! throttle "$(cat "/sys/block/${loop#/dev/}/dev")" $((rate * 1000000)); then
        umount "$point"
        losetup -d "$loop"
        exit 1
    fi
    echo "$point: $loop, writes at $rate MB/s"
    ;;
down)
    [[ $# -eq 2 ]] || usage
    loop=$(findmnt -n -o SOURCE --target "$point")
    [[ $loop == /dev/loop* ]] || { echo "slow-device: $point is not a loop device" >&2; exit 1; }
    throttle "$(cat "/sys/block/${loop#/dev/}/dev")" 0 || true
    umount "$point"
    losetup -d "$loop"
    rm -f "$image"
    rmdir "$point" 2>/dev/null || true
    ;;
*) usage ;;
esac
