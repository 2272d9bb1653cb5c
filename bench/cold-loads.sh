#!/usr/bin/env bash
# Cold loads from a slow device and from a slow share that this script makes itself, each against
# the floors of the same run. Part of `scripts/bench conditions`; runs alone too:
#
#   bench/cold-loads.sh BUILD_DIR ENTRIES       (as root; BUILD_DIR holds bench/oribel_*)
#
# It re-runs itself in a private mount namespace of its own, so no mount it makes (nor a hang of
# one) reaches the rest of the system, and removes every mount and loop device when it ends.
#
# The songs: ENTRIES files of a few bytes in album folders (artist/album/track), a folder made at
# run time. The slow pieces are oribel_slowfs, a pass-through FUSE file system that sleeps a fixed
# time per call, serving many calls at once or (-s) one at a time:
#   device  an ext4 image holding the songs, on oribel_slowfs, attached as a read-only loop device
#           with direct I/O and mounted: a block device whose every read waits the sleep
#           (5 ms and 1 ms, many requests at once; 1 ms one request at a time)
#   share   oribel_slowfs straight over the songs' folder, 2 ms per call, entries and attributes
#           kept 1 s as a share's client keeps them; once with the permissions checked by the
#           kernel from the attributes (default_permissions, as sshfs), once with every
#           permission check sent to the server (as NFS)
# Playlists name the songs in album order (as they lie on the disk) and in a random order. Before
# every load and every floor the caches are dropped (sync; drop_caches = 3).
#
# Prints one Markdown table row per case:
#   | case | load (ms, median of 3) | reference (ms) | ratio | target | calls per entry |
#     requests in flight | gap | ok |
# the reference being the best of the threaded floors (oribel_bench_load floor FILE --threads N,
# N in ORIBEL_BENCH_FLOOR_THREADS, default "8 16 32 64 128") for a device or share that serves
# many requests at once, the serial floor (median of 3) for one that serves one at a time. The
# calls per entry are those the file system saw (reads of the image for the device, every call
# for the share), median over the loads, against those of the serial floor; the requests in
# flight are those the file system served at once during the median load (the time of its calls
# over the load's time, and the most at once) and during the best threaded floor. Then lines
# beginning "cold:" with every figure behind the row. Where something it needs is missing (root,
# /dev/fuse, loop devices, unshare, mkfs.ext4, the file system's binary) it prints a row saying
# so instead.
set -euo pipefail

usage() {
    echo "usage: bench/cold-loads.sh BUILD_DIR ENTRIES" >&2
    exit 2
}
[[ $# -eq 2 ]] || usage
build=$(realpath "$1")
entries=$2
[[ $entries =~ ^[0-9]+$ ]] && ((entries >= 10)) || usage

loader=$build/bench/oribel_bench_load
slowfs=$build/bench/oribel_slowfs
threads_list=${ORIBEL_BENCH_FLOOR_THREADS:-8 16 32 64 128}

skip() {
    echo "| cold device and share: skipped, $1 | — | — | — | — | — | — | — | skipped |"
    exit 0
}

# ---- What it needs ---------------------------------------------------------------------------

((EUID == 0)) || skip "not root (mounts, loop devices and dropping caches need it)"
[[ -c /dev/fuse ]] || skip "no /dev/fuse"
[[ -x $slowfs ]] || skip "oribel_slowfs not built (libfuse3 missing; scripts/deps installs it)"
[[ -x $loader ]] || skip "oribel_bench_load not built"
for tool in unshare losetup mkfs.ext4 mountpoint fusermount3 shuf; do
    command -v "$tool" >/dev/null || skip "no $tool"
done
[[ -w /proc/sys/vm/drop_caches ]] || skip "the caches cannot be dropped"

if [[ ${ORIBEL_BENCH_PRIVATE_NS-} != 1 ]]; then
    export ORIBEL_BENCH_PRIVATE_NS=1
    exec unshare -m --propagation private "$0" "$@"
fi

say() { echo "bench: $*" >&2; }
value() { sed -n "s/^$1=//p" | head -n 1; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {
    if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
minimum() { printf '%s\n' "$@" | sort -g | head -n 1; }
maximum() { printf '%s\n' "$@" | sort -g | tail -n 1; }
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
grouped() { echo "$1" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta'; }

work=$(mktemp -d /tmp/oribel-cold.XXXXXX)
fs_pid=
loop=
mounted=()

# Everything this script attached, in the reverse order; also on an interrupted run.
teardown() {
    local m
    for ((m = ${#mounted[@]} - 1; m >= 0; --m)); do
        umount -l "${mounted[m]}" 2>/dev/null || true
    done
    mounted=()
    if [[ -n $loop ]]; then losetup -d "$loop" 2>/dev/null || true; loop=; fi
    if [[ -n $fs_pid ]]; then
        kill "$fs_pid" 2>/dev/null || true
        wait "$fs_pid" 2>/dev/null || true
        fs_pid=
    fi
}
cleanup() { teardown; rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 130' INT TERM

drop_caches() { sync; echo 3 >/proc/sys/vm/drop_caches; }

# ---- The songs and their playlists -------------------------------------------------------------

# ENTRIES songs, 10 to an album, 10 albums to an artist; a few bytes each.
say "making $(grouped "$entries") songs in album folders"
tree=$work/tree
mkdir -p "$tree"
songs=()
albums=$(((entries + 9) / 10))
for ((a = 0; a < albums; ++a)); do
    album=$(printf 'Artist %03d/%d - Album %02d' $((a / 10)) $((1970 + a % 40)) $((a % 10)))
    mkdir -p "$tree/$album"
    for ((t = 1; t <= 10 && a * 10 + t <= entries; ++t)); do
        song=$(printf '%s/%02d - Track %d.mp3' "$album" "$t" $((a * 10 + t)))
        printf 'ID3' >"$tree/$song"
        songs+=("$song")
    done
done

# A playlist of every song under ROOT, in album order or shuffled (the same order every run).
write_playlist() { # ROOT album|random OUT
    {
        echo '#EXTM3U'
        local s
        if [[ $2 == album ]]; then
            printf '%s\n' "${songs[@]}"
        else
            printf '%s\n' "${songs[@]}" | shuf --random-source=<(yes oribel)
        fi | while IFS= read -r s; do
            printf '#EXTINF:215,%s\n%s/%s\n' "${s##*/}" "$1" "$s"
        done
    } >"$3"
}

# ---- One case ------------------------------------------------------------------------------------

# The calls the file system served so far: "total read getattr access busy_us most_in_flight",
# the last being the most served at once since the last look.
counts_now() {
    local before=0 after tries=0 key line=
    [[ -f $work/counts ]] && before=$(value seq <"$work/counts")
    kill -USR1 "$fs_pid"
    while :; do
        after=0
        [[ -f $work/counts ]] && after=$(value seq <"$work/counts")
        [[ ${after:-0} != "${before:-0}" ]] && break
        ((++tries < 500)) || { echo "0 0 0 0 0 0"; return; }
        sleep 0.01
    done
    for key in total read getattr access busy_us most_in_flight; do
        line+="$(value $key <"$work/counts" | grep . || echo 0) "
    done
    echo "$line"
}

# Runs a command against the cold caches and notes what the file system saw meanwhile: sets
# `spent` (calls per entry of the kind CALLS: total or read), `in_flight` (the requests the
# command kept waiting at once: on average over its time_ms, and the most) and `calls_detail`,
# and leaves the command's output in OUT.
cold_run() { # CALLS OUT COMMAND...
    local kind=$1 out=$2 a b
    shift 2
    drop_caches
    read -r -a a <<<"$(counts_now)"
    "$@" >"$out" 2>"$out.err" || { cat "$out" "$out.err" >&2; say "failed: $*"; return 1; }
    read -r -a b <<<"$(counts_now)"
    if [[ $kind == read ]]; then
        spent=$(calc '%.3f' "(${b[1]} - ${a[1]}) / $entries")
    else
        spent=$(calc '%.3f' "(${b[0]} - ${a[0]}) / $entries")
    fi
    in_flight="$(calc '%.1f' "(${b[4]} - ${a[4]}) / (1000 * $(value time_ms <"$out"))") (most ${b[5]})"
    calls_detail="total $(calc '%.3f' "(${b[0]} - ${a[0]}) / $entries"), reads $(calc '%.3f' "(${b[1]} - ${a[1]}) / $entries"), getattr $(calc '%.3f' "(${b[2]} - ${a[2]}) / $entries"), access $(calc '%.3f' "(${b[3]} - ${a[3]}) / $entries"), in flight $in_flight"
}

# Whether the last floor found every song: a floor that looked at nothing would be quick.
floor_found() { # LABEL
    local found
    found=$(value found <"$work/floor.out")
    [[ $found == "$entries" ]] && return
    say "$1: a floor found $found of $entries songs"
    return 1
}

# Loads LIST three times and measures its floors, all cold, and prints the row.
measure() { # LABEL LIST CALLS many|single
    local label=$1 list=$2 kind=$3 serves=$4 i t
    local lt=() gt=() lc=() st=() sc=() pt=() lf=() best= best_n= best_flight= floor_calls= wrong=0
    say "$label: floors and loads, cold"
    local serial_runs=1
    [[ $serves == single ]] && serial_runs=3
    for ((i = 0; i < serial_runs; ++i)); do
        cold_run "$kind" "$work/floor.out" "$loader" floor "$list"
        floor_found "$label" || wrong=1
        st+=("$(value time_ms <"$work/floor.out")")
        sc+=("$spent")
        floor_calls="$calls_detail"
    done
    local threads=($threads_list)
    # With one request served at a time no number of threads helps: one threaded floor shows it.
    [[ $serves == single ]] && threads=(64)
    for t in "${threads[@]}"; do
        cold_run "$kind" "$work/floor.out" "$loader" floor "$list" --threads "$t"
        floor_found "$label" || wrong=1
        pt+=("$t:$(value time_ms <"$work/floor.out")")
        local ms
        ms=$(value time_ms <"$work/floor.out")
        if [[ -z $best ]] || [[ $(calc '%d' "($ms < $best)") == 1 ]]; then
            best=$ms; best_n=$t; best_flight=$in_flight
        fi
    done
    local load_calls=
    for ((i = 0; i < 3; ++i)); do
        cold_run "$kind" "$work/load.out" "$loader" load "$list"
        lt+=("$(value time_ms <"$work/load.out")")
        gt+=("$(value max_gap_ms <"$work/load.out")")
        lc+=("$spent")
        lf+=("$in_flight")
        load_calls="$calls_detail"
        local rows
        rows=$(value rows <"$work/load.out")
        [[ $rows == "$entries" ]] || { say "$label: the load gave $rows rows, expected $entries"; wrong=1; }
        [[ $(value present <"$work/load.out") == "$entries" ]] || { say "$label: not every size was read"; wrong=1; }
    done
    local l s ref target ratio ok g
    l=$(median "${lt[@]}")
    s=$(median "${st[@]}")
    g=$(maximum "${gt[@]}")
    if [[ $serves == single ]]; then
        ref=$s; target=1.05
        ref_text="$s (serial floor, median of 3; threaded, 64: $best)"
    else
        ref=$best; target=1.5
        ref_text="$best (best threaded floor, $best_n in flight; serial $s)"
    fi
    ratio=$(calc '%.2f' "$l / $ref")
    ok=$(calc '%s' "($l <= $target * $ref && !$wrong) ? \"ok\" : \"FAIL\"")
    # The load whose time is the median: its requests in flight.
    local mid_flight= i
    for ((i = 0; i < 3; ++i)); do [[ ${lt[i]} == "$l" ]] && mid_flight=${lf[i]}; done
    echo "| $label | $l | $ref_text | $ratio | ≤ $target | $(median "${lc[@]}") / $(median "${sc[@]}") | ${mid_flight:-—} / $best_flight ($best_n threads) | $g | $ok |"
    details+=("cold: $label: loads ${lt[*]} ms (gaps ${gt[*]}; requests in flight ${lf[*]}); serial floor ${st[*]} ms; threaded floors ${pt[*]} ms; calls per entry, last load: $load_calls; last serial floor: $floor_calls")
}

# Mounts oribel_slowfs over SOURCE at POINT with the given options, waiting until it is there.
start_fs() { # SOURCE POINT OPTIONS...
    local source=$1 point=$2
    shift 2
    mkdir -p "$point"
    rm -f "$work/counts"
    "$slowfs" --source "$source" --counts "$work/counts" "$@" "$point" -f 2>"$work/slowfs.err" &
    fs_pid=$!
    local tries=0
    until mountpoint -q "$point"; do
        ((++tries < 500)) || { cat "$work/slowfs.err" >&2; say "oribel_slowfs did not mount"; return 1; }
        sleep 0.01
    done
    mounted+=("$point")
}

details=()

# ---- Slow device ---------------------------------------------------------------------------------

say "making the device's image"
mkdir -p "$work/image"
image_mb=$((entries / 100 + 64))
mkfs.ext4 -q -F -b 4096 -N $((entries * 12 / 10 + 1024)) -d "$tree" "$work/image/disk.img" "${image_mb}M" >&2
disk=$work/disk
mkdir -p "$disk"
write_playlist "$disk" album "$work/device-album.m3u"
write_playlist "$disk" random "$work/device-random.m3u"
direct_io=on

device_case() { # DELAY_US many|single ORDERS...
    local delay=$1 serves=$2 fs_opts=(-o max_threads=128)
    shift 2
    [[ $serves == single ]] && fs_opts=(-s)
    start_fs "$work/image" "$work/imagefs" --delay-us "$delay" "${fs_opts[@]}"
    if ! loop=$(losetup -f --show -r --direct-io=on "$work/imagefs/disk.img" 2>/dev/null); then
        # Without direct I/O the reads still reach the file system once the caches are dropped.
        loop=$(losetup -f --show -r "$work/imagefs/disk.img")
        direct_io=off
    fi
    mount -o ro "$loop" "$disk"
    mounted+=("$disk")
    local order what
    for order in "$@"; do
        what="many requests at once"
        [[ $serves == single ]] && what="one request at a time"
        measure "Cold device, $(calc '%g' "$delay / 1000") ms per read, $what, $(grouped "$entries") entries in $order order" \
            "$work/device-$order.m3u" read "$serves"
    done
    teardown
}

device_case 5000 many album random
device_case 1000 many album random
device_case 1000 single album

# ---- Slow share ----------------------------------------------------------------------------------

share=$work/share
write_playlist "$share" album "$work/share-album.m3u"

start_fs "$tree" "$share" --delay-us 2000 -o max_threads=128 \
    -o default_permissions,attr_timeout=1,entry_timeout=1,negative_timeout=1
measure "Cold share, 2 ms per call, permissions checked by the client (as sshfs), $(grouped "$entries") entries" \
    "$work/share-album.m3u" total many
teardown

start_fs "$tree" "$share" --delay-us 2000 --access -o max_threads=128 \
    -o attr_timeout=1,entry_timeout=1,negative_timeout=1
measure "Cold share, 2 ms per call, every permission check at the server (as NFS), $(grouped "$entries") entries" \
    "$work/share-album.m3u" total many
teardown

printf '%s\n' "${details[@]}"
echo "cold: loop device direct I/O: $direct_io"
