#!/usr/bin/env bash
# Times a whole zurinstall run, fresh and over an earlier installation (an upgrade), against
# unpacking the same trees from a tar file with bsdtar and GNU tar (and bsdtar followed by
# sync -f, since an installation is on disk when it ends), against copying the finished trees
# with cp -r (one cp, and five at once, one per item, followed by sync -f), and against reading
# the archive once (the floor), at three product sizes; zurpak verify of the installed product
# against diff -r of the same trees and their sources; then zurpak create / extract against
# bsdtar -cf / -xf. Upgrades are timed over an installation of the same product, and of the
# product that a new one changes in every tenth file and in every file (one byte appended), each
# right after a fresh install of the earlier product.
# Runs are interleaved on one file system, each on a fresh target; the table shows medians.
# Then a product whose vst bundle is a chain of 1,000 folders with a file in each (zurinstall,
# zurpak extract of the bundle's archive, bsdtar -xf), a small one installed with a million other
# names beside its archive (what another user may put in a shared folder), and one whose pak file is 1 GB
# (zurinstall against bsdtar -xf and five cp -r, each followed by sync -f), written in the
# benchmark's folder and removed after.
# Then zurpak compare of a tree of large files against diff -r and cmp of the same files, and of
# a tree of many small files against diff -r; the memory that compare and verify take for a large
# table, per record beyond the table's bytes, and the memory and time of list and check of it;
# what a flush per file costs against one syncfs; and the peak memory of every zurinstall run.
#
#   bash bench/run.sh            # 5 runs per figure; RUNS=9 for more
#   BENCH_DIR=/some/folder bash bench/run.sh     # on a disk, not a tmpfs: the archive and the
#                                                # destinations must share one file system
#   LOOP=ext4-nodiscard bash bench/run.sh        # on a loop-mounted file system made for the run,
#                                                # without discard: ext4-nodiscard, xfs or btrfs;
#                                                # LOOP_SIZE=40G the size of its (sparse) image
#   ZURINSTALL=/another/zurinstall bash bench/run.sh   # to time another build of the installer
#   PARTS="compare memory" bash bench/run.sh     # only some parts: install, upgrade, deep, crowd,
#                                                # big, compare, memory, flush
#   CROWD=1000000 bash bench/run.sh              # the names beside the archive in the crowd part
#   SCALES="200000000:5000" bash bench/run.sh    # bytes:files of each product size; the 2 GB
#                                                # shape, 2000000000:50000, is not in the default
#                                                # set: it takes about 16 GB of disk and several
#                                                # minutes more
#   DEPTH=1000 BIG=1000000000 bash bench/run.sh  # the chain's folders, the large file's bytes
#   BIG_RUNS=3 bash bench/run.sh                 # fewer runs for the large file only
#   LARGE=2000000000:4 TABLE=1000000:400 bash bench/run.sh   # bytes:files, records:name bytes
#   SMALL=100000:100 bash bench/run.sh    # files:bytes of the small files, 1,000 to a folder
#   FLUSH=5000:40000:5 bash bench/run.sh  # files:bytes:threads of zurbench-flush
#   BEFORE=/path/to/an/earlier/zurpak bash bench/run.sh      # its figures too, for compare and memory
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${RUNS:-5}
scales=${SCALES:-"20000000:500 200000000:5000 400000000:10000"}
parts=${PARTS:-"install upgrade deep crowd big compare memory flush"}
large=${LARGE:-"2000000000:4"}
table=${TABLE:-"1000000:400"}
small=${SMALL:-"100000:100"}
depth=${DEPTH:-1000}
big=${BIG:-1000000000}
bigRuns=${BIG_RUNS:-$runs}
flush=${FLUSH:-"5000:40000:5"}
crowd=${CROWD:-1000000}
before=${BEFORE:-}
jobs=${JOBS:-$(getconf _NPROCESSORS_ONLN)}
part() { [[ " $parts " == *" $1 "* ]]; }

if [ "$(uname -s)" = Darwin ]; then
    bash scripts/install-deps.sh
    bsdtar=$(command -v bsdtar || command -v tar)
    gnutar=$(command -v gtar || true)
else
    bash scripts/install-deps.sh libarchive-tools gnuplot-nox rsync
    bsdtar=$(command -v bsdtar)
    gnutar=$(command -v tar)
fi
cmake --preset release >/dev/null
cmake --build --preset release --target zurpak zurinstall zurbench-product zurbench-measure zurbench-table zurbench-flush \
    --parallel "$jobs" >/dev/null
bin=$root/build/release
zurpak=$bin/zurpak/zurpak
zurinstall=${ZURINSTALL:-$bin/installer/zurinstall}
measure=$bin/bench/zurbench-measure

work=${BENCH_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/zur-bench.XXXXXX")}
mkdir -p "$work"
# LOOP=kind: the whole run on a file system of that kind made for it in an image file in the
# benchmark's folder, loop-mounted without discard (root only): the figure most disks give, where
# this machine's disk discards every freed block as it is freed. The image, its loop device and
# its mount go when the run ends.
if [ -n "${LOOP:-}" ]; then
    [ "$(uname -s)" = Linux ] && [ "$(id -u)" -eq 0 ] || { echo "LOOP needs root on Linux" >&2; exit 1; }
    case $LOOP in
    # Its inode tables and journal written now: left to the kernel, they are written while the run is timed.
    ext4-nodiscard) make=(mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0) ;;
    xfs) bash scripts/install-deps.sh xfsprogs; make=(mkfs.xfs -q -f) ;;
    btrfs) bash scripts/install-deps.sh btrfs-progs; make=(mkfs.btrfs -q -f) ;;
    *) echo "LOOP is ext4-nodiscard, xfs or btrfs, not $LOOP" >&2; exit 1 ;;
    esac
    outer=$work image=$work/loop.img
    truncate -s "${LOOP_SIZE:-40G}" "$image"
    "${make[@]}" "$image" >/dev/null
    device=$(losetup --find --show "$image")
    # The figures are kept beside the image, which goes.
    unloop() {
        cp "$outer"/fs/*.txt "$outer/" 2>/dev/null || true
        umount "$outer/fs" && rmdir "$outer/fs"
        losetup -d "$device" 2>/dev/null || true
        rm -f "$image"
    }
    trap unloop EXIT
    mkdir -p "$work/fs"
    mount -o nodiscard "$device" "$work/fs"
    echo "== on $LOOP: $device, an image of ${LOOP_SIZE:-40G} mounted at $work/fs without discard" >&2
    work=$work/fs
fi
results=$work/results.txt
: >"$results"
# How busy the machine was, said beside the figures: its load average as the run starts and ends.
loadAverage() { uptime | sed 's/.*load averages*: *//'; }
loadAtStart=$(loadAverage)
kinds=(vpa pak vst component dpm)
prefixes=()
for kind in "${kinds[@]}"; do prefixes+=("$work/t/$kind/"); done

fresh() { rm -rf "$work/t"; mkdir -p "${prefixes[@]}"; sync; }
# Did the run just made install? Its log says so.
installed() {
    [ -f "$work/t/vpa/Example.log" ] && [ "$(head -c 20 "$work/t/vpa/Example.log")" = "Installation success" ] ||
        { echo "the $1 failed" >&2; exit 1; }
}
# Is what stands at the destinations exactly the product at $1? zurpak verify says.
verified() {
    rm -f "$work/t/vpa/Example.log"
    "$zurpak" verify "$1" Example "${prefixes[@]}" >/dev/null || { echo "zurpak verify found differences after the $2" >&2; exit 1; }
}
# Five cp -r at once, one per item, then one flush of the file system: sh -c "$copyFive" LAYOUT TARGET.
copyFive='pids=""
for kind in vpa pak vst component dpm; do cp -r "$0/$kind/Example.$kind" "$1/$kind/" & pids="$pids $!"; done
for pid in $pids; do wait "$pid" || exit 1; done
sync -f "$1"'
# bundle SOURCE ARCHIVE: the product archive of the five items below SOURCE.
bundle() {
    "$zurpak" bundle "$2" Example --vpa "$1/Example.vpa" --pak "$1/Example.pak" --vst "$1/Example.vst" \
        --component "$1/Example.component" --dpm "$1/Example.dpm"
}
# layout SOURCE LAYOUT: the finished trees, one folder per destination, for tar and cp.
layout() {
    local kind
    for kind in "${kinds[@]}"; do
        mkdir -p "$2/$kind"
        cp -R "$1/Example.$kind" "$2/$kind/"
    done
}
# The median of the seconds (third field) of the lines of $1 whose second field is $2; peak: the
# highest peak memory (fourth field) of them.
median() {
    awk -v tool="$2" '$2 == tool { print $3 }' "$1" | sort -n | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
peak() {
    awk -v tool="$2" 'BEGIN { p = 0 } $2 == tool && $4 > p { p = $4 } END { print p }' "$1"
}
ratio() { echo "$1 / $2" | bc -l; }
# record SCALE TOOL COMMAND...: one timed run, appended to $sink as "scale tool seconds peak-KiB".
sink=$results
record() {
    local scale=$1 tool=$2
    shift 2
    echo "$scale $tool $("$measure" "$@")" >>"$sink"
}

# change SOURCE COPY STEP: COPY is the tree at SOURCE with one byte appended to every STEP-th of
# its files in name order.
change() {
    rm -rf "$2"
    cp -R "$1" "$2"
    find "$2" -type f | LC_ALL=C sort | awk -v step="$3" 'NR % step == 0' | while IFS= read -r file; do
        printf 'x' >>"$file"
    done
}

part install || part upgrade || scales=""
for entry in $scales; do
    bytes=${entry%%:*} files=${entry##*:}
    scale="$((bytes / 1000000))MB/$files"
    echo "== $scale: generating" >&2
    product=$work/product-$files
    rm -rf "$product"
    mkdir -p "$product/inst"
    "$bin/bench/zurbench-product" "$product/src" "$bytes" "$files"
    source=$product/src
    record "$scale" zurpak-bundle "$zurpak" bundle "$product/inst/Example" Example --vpa "$source/Example.vpa" \
        --pak "$source/Example.pak" --vst "$source/Example.vst" --component "$source/Example.component" --dpm "$source/Example.dpm"
    if part install; then
        layout "$product/src" "$product/layout"
        "$bsdtar" -cf "$product/product.tar" -C "$product/layout" .
        "$bsdtar" -cf "$product/vpa.tar" -C "$product/src/Example.vpa" .
        "$zurpak" create "$product/vpa.pak" "$product/src/Example.vpa"
    fi
    variants=()
    if part upgrade; then
        # The new products of an upgrade: every tenth file changed, and every file.
        variants=(tenth all)
        change "$product/src" "$product/src-tenth" 10
        change "$product/src" "$product/src-all" 1
        for variant in "${variants[@]}"; do
            mkdir -p "$product/inst-$variant"
            bundle "$product/src-$variant" "$product/inst-$variant/Example"
            rm -rf "$product/src-$variant"
        done
    fi
    echo "== $scale: timing, $runs runs after one untimed round" >&2
    # Round 0 warms the page cache and the machine's memory up; it is not counted.
    for ((run = 0; run <= runs; run++)); do
        sink=$results
        [ "$run" -eq 0 ] && sink=/dev/null
        fresh
        record "$scale" install "$zurinstall" "$product/inst/Example" Example "${prefixes[@]}"
        installed installation
        sync
        record "$scale" upgrade "$zurinstall" "$product/inst/Example" Example "${prefixes[@]}"
        installed upgrade
        if part install; then
            # Is what was installed exactly the product? zurpak verify, and diff -r against the sources.
            rm "$work/t/vpa/Example.log"; sync
            record "$scale" verify sh -c '"$0" verify "$@" >/dev/null || echo "zurpak verify found differences" >&2' \
                "$zurpak" "$product/inst/Example" Example "${prefixes[@]}"
            record "$scale" diff sh -c 'for kind in vpa vst component dpm; do diff -r "$0/Example.$kind" "$1/$kind/Example.$kind" || exit 1; done &&
                cmp "$0/Example.pak" "$1/pak/Example.pak" || echo "diff -r found differences" >&2' "$product/src" "$work/t"
        fi
        # Each changed product is installed over a fresh installation of the earlier one.
        for variant in "${variants[@]}"; do
            fresh
            "$zurinstall" "$product/inst/Example" Example "${prefixes[@]}" >/dev/null
            installed installation
            sync
            record "$scale" "upgrade-$variant" "$zurinstall" "$product/inst-$variant/Example" Example "${prefixes[@]}"
            installed "upgrade to the product with $variant changed"
            verified "$product/inst-$variant/Example" "upgrade to the product with $variant changed"
        done
        part install || continue
        fresh
        record "$scale" bsdtar "$bsdtar" -xf "$product/product.tar" -C "$work/t"
        fresh
        record "$scale" bsdtar-sync sh -c '"$0" -xf "$1" -C "$2" && sync -f "$2"' "$bsdtar" "$product/product.tar" "$work/t"
        if [ -n "$gnutar" ]; then
            fresh
            record "$scale" tar "$gnutar" -xf "$product/product.tar" -C "$work/t"
        fi
        fresh
        record "$scale" cp cp -R "${kinds[@]/#/$product/layout/}" "$work/t/"
        fresh
        record "$scale" cp5-sync sh -c "$copyFive" "$product/layout" "$work/t"
        if [ -n "$gnutar" ]; then
            fresh
            record "$scale" tar-sync sh -c '"$0" -xf "$1" -C "$2" && sync -f "$2"' "$gnutar" "$product/product.tar" "$work/t"
        fi
        # The peers of an upgrade, over the trees just copied: a link farm of them (what taking
        # every file costs at least), and rsync of the same trees into them, comparing every byte.
        record "$scale" cp-al-sync sh -c 'cp -al "$0" "$1" && sync -f "$1"' "$work/t" "$work/farm"
        rm -rf "$work/farm"
        sync
        record "$scale" rsync-c-sync sh -c 'rsync -a -c "$0/" "$1/" && sync -f "$1"' "$product/layout" "$work/t"
        record "$scale" cat sh -c 'cat "$0" >/dev/null' "$product/inst/Example"
        rm -f "$work/c.pak" "$work/c.tar"; sync
        record "$scale" zurpak-create "$zurpak" create "$work/c.pak" "$product/src/Example.vpa"
        record "$scale" bsdtar-cf "$bsdtar" -cf "$work/c.tar" -C "$product/src/Example.vpa" .
        fresh
        record "$scale" zurpak-extract "$zurpak" extract "$product/vpa.pak" "$work/t/x"
        fresh
        record "$scale" bsdtar-xf "$bsdtar" -xf "$product/vpa.tar" -C "$work/t/vpa"
    done
    rm -rf "$work/t" "$work/c.pak" "$work/c.tar" "$product"
done

# Medians, then the ratios; the installer's mandated 50 ms polling sleep is also shown taken off.
[ -n "$scales" ] && awk -v runs="$runs" -v install="$(part install && echo 1 || echo 0)" '
    function median(key,   n, i, j, t, v) {
        n = count[key]
        if (!n) return 0
        for (i = 1; i <= n; i++) v[i] = times[key, i]
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
        return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    function seconds(value) { return value ? sprintf("%.3fs", value) : "-" }
    function times2(a, b) { return a && b ? sprintf("%.2f", a / b) : "-" }
    {
        key = $1 SUBSEP $2
        times[key, ++count[key]] = $3
        if ($4 > peak[key]) peak[key] = $4
        if (!($1 in seen)) { seen[$1] = 1; order[++scales] = $1 }
    }
    END {
        if (install) {
            printf "%-12s %9s %9s %9s %9s %9s %8s %8s %8s %8s %10s\n", "scale", "install", "bsdtar", "tar", "cp -r", "cat", \
                "i/bsdtar", "i/tar", "i/cp", "i-50/cp", "peak RSS"
            for (s = 1; s <= scales; s++) {
                sc = order[s]
                i = median(sc SUBSEP "install"); b = median(sc SUBSEP "bsdtar"); c = median(sc SUBSEP "cp")
                g = median(sc SUBSEP "tar")
                printf "%-12s %8.3fs %8.3fs %9s %8.3fs %8.3fs %8.2f %8s %8.2f %8.2f %7d KiB\n", sc, i, b, seconds(g), c, \
                    median(sc SUBSEP "cat"), i / b, times2(i, g), i / c, (i - 0.05) / c, peak[sc SUBSEP "install"]
            }
            printf "\nfresh install against tools that leave their trees on disk too\n"
            printf "%-12s %9s %14s %16s %12s %12s %10s\n", "scale", "install", "bsdtar+sync", "5 x cp -r+sync", "i/(b+sync)", \
                "i/(5cp+sync)", "peak RSS"
            for (s = 1; s <= scales; s++) {
                sc = order[s]
                i = median(sc SUBSEP "install"); b = median(sc SUBSEP "bsdtar-sync"); c = median(sc SUBSEP "cp5-sync")
                printf "%-12s %8.3fs %13.3fs %15.3fs %12.2f %12.2f %7d KiB\n", sc, i, b, c, i / b, i / c, peak[sc SUBSEP "install"]
            }
        }
        printf "\nupgrades, each right after a fresh install of the earlier product; x: its time over a fresh install\n"
        printf "%-12s %9s %10s %6s %12s %6s %12s %6s %10s\n", "scale", "fresh", "unchanged", "x", "every 10th", "x", \
            "every file", "x", "peak RSS"
        for (s = 1; s <= scales; s++) {
            sc = order[s]
            i = median(sc SUBSEP "install"); u = median(sc SUBSEP "upgrade")
            t = median(sc SUBSEP "upgrade-tenth"); a = median(sc SUBSEP "upgrade-all")
            r = 0
            split("install upgrade upgrade-tenth upgrade-all", kinds, " ")
            for (k in kinds) if (peak[sc SUBSEP kinds[k]] > r) r = peak[sc SUBSEP kinds[k]]
            printf "%-12s %8.3fs %9.3fs %6.2f %12s %6s %12s %6s %7d KiB\n", sc, i, u, u / i, seconds(t), times2(t, i), \
                seconds(a), times2(a, i), r
        }
        printf "goals: unchanged <= 0.5 x, every tenth file changed <= 1.0 x, every file changed <= 2.5 x a fresh install\n"
        printf "(1.5 x on a disk that does not discard each freed block as it is freed: LOOP=ext4-nodiscard)\n"
        if (install) {
            printf "\nthe peers, each followed by sync -f: a fresh install against unpacking or copying the trees, an\n"
            printf "unchanged upgrade against a link farm of the installed trees and rsync -a -c into them\n"
            printf "%-12s %9s %12s %12s %12s %10s %10s %10s %12s\n", "scale", "install", "bsdtar+sync", "tar+sync", \
                "5cp+sync", "unchanged", "cp -al", "rsync -c", "i/fastest"
            for (s = 1; s <= scales; s++) {
                sc = order[s]
                i = median(sc SUBSEP "install"); b = median(sc SUBSEP "bsdtar-sync"); g = median(sc SUBSEP "tar-sync")
                c = median(sc SUBSEP "cp5-sync"); f = b; if (g && g < f) f = g; if (c < f) f = c
                printf "%-12s %8.3fs %12s %12s %12s %10s %10s %10s %12s\n", sc, i, seconds(b), seconds(g), seconds(c), \
                    seconds(median(sc SUBSEP "upgrade")), seconds(median(sc SUBSEP "cp-al-sync")), \
                    seconds(median(sc SUBSEP "rsync-c-sync")), times2(i, f)
            }
        }
        if (install) {
            printf "\n%-12s %14s %10s %8s %15s %10s %8s\n", "scale", "zurpak create", "bsdtar -cf", "ratio", "zurpak extract", "bsdtar -xf", "ratio"
            for (s = 1; s <= scales; s++) {
                sc = order[s]
                a = median(sc SUBSEP "zurpak-create"); b = median(sc SUBSEP "bsdtar-cf")
                x = median(sc SUBSEP "zurpak-extract"); y = median(sc SUBSEP "bsdtar-xf")
                printf "%-12s %13.3fs %9.3fs %8.2f %14.3fs %9.3fs %8.2f\n", sc, a, b, a / b, x, y, x / y
            }
            printf "\n%-12s %14s %10s %8s %12s\n", "scale", "zurpak verify", "diff -r", "ratio", "verify RSS"
            for (s = 1; s <= scales; s++) {
                sc = order[s]
                v = median(sc SUBSEP "verify"); d = median(sc SUBSEP "diff")
                printf "%-12s %13.3fs %9.3fs %8.2f %8d KiB\n", sc, v, d, v / d, peak[sc SUBSEP "verify"]
            }
        }
        printf "\n%-12s %14s\n", "scale", "bundle RSS"
        for (s = 1; s <= scales; s++) printf "%-12s %10d KiB\n", order[s], peak[order[s] SUBSEP "zurpak-bundle"]
        printf "\nmedians of %d interleaved runs; the last two columns of ratios of the first table: install/cp, and the same with the\n", runs
        printf "50 ms polling sleep taken off; peak RSS: the highest of the runs\n"
    }' "$results" | tee "$work/table.txt"
: >>"$work/table.txt"

if part deep; then
    echo "== deep: a vst bundle of a chain of $depth folders with a file in each, $runs runs after one untimed round" >&2
    dir=$work/deep
    rm -rf "$dir"
    mkdir -p "$dir/inst"
    # Small items beside it, so that the chain is what the run spends its time on.
    "$bin/bench/zurbench-product" "$dir/src" 2000000 41
    rm -rf "$dir/src/Example.vst"
    mkdir "$dir/src/Example.vst"
    (cd "$dir/src/Example.vst" && for ((level = 1; level <= depth; level++)); do mkdir d && cd d && echo "$level" >f; done)
    bundle "$dir/src" "$dir/inst/Example"
    "$zurpak" create "$dir/vst.pak" "$dir/src/Example.vst"
    "$bsdtar" -cf "$dir/vst.tar" -C "$dir/src/Example.vst" .
    deep=$work/deep.txt
    : >"$deep"
    for ((run = 0; run <= runs; run++)); do
        sink=$deep
        [ "$run" -eq 0 ] && sink=/dev/null
        fresh
        record deep install "$zurinstall" "$dir/inst/Example" Example "${prefixes[@]}"
        installed "installation of the chain"
        sync
        record deep upgrade "$zurinstall" "$dir/inst/Example" Example "${prefixes[@]}"
        installed "upgrade of the chain"
        [ "$run" -eq 0 ] && verified "$dir/inst/Example" "upgrade of the chain"
        fresh
        record deep extract "$zurpak" extract "$dir/vst.pak" "$work/t/x"
        if [ "$run" -eq 0 ]; then
            "$zurpak" compare "$dir/vst.pak" "$work/t/x" >/dev/null || { echo "the extracted chain differs" >&2; exit 1; }
        fi
        fresh
        record deep bsdtar-xf "$bsdtar" -xf "$dir/vst.tar" -C "$work/t/vst"
    done
    # The openings of a run, fresh and over the chain it made, each openat of every thread counted
    # by strace (untimed: strace slows every call); the chain holds 2 x depth entries.
    opens() { strace -f -qq -c -e trace=openat -o "$work/opens" "$@" >/dev/null && awk '$NF == "openat" { print $4 }' "$work/opens"; }
    opensFresh=- opensUpgrade=-
    if command -v strace >/dev/null; then
        fresh
        opensFresh=$(opens "$zurinstall" "$dir/inst/Example" Example "${prefixes[@]}")
        sync
        opensUpgrade=$(opens "$zurinstall" "$dir/inst/Example" Example "${prefixes[@]}")
    fi
    {
        printf "\n%-30s %10s %10s %14s %10s %10s %10s\n" "chain of $depth folders" "install" "upgrade" "zurpak extract" \
            "bsdtar -xf" "extract/b" "peak RSS"
        printf "%-30s %9.3fs %9.3fs %13.3fs %9.3fs %10.2f %6d KiB\n" "vst bundle, a file in each" "$(median "$deep" install)" \
            "$(median "$deep" upgrade)" "$(median "$deep" extract)" "$(median "$deep" bsdtar-xf)" \
            "$(ratio "$(median "$deep" extract)" "$(median "$deep" bsdtar-xf)")" "$(peak "$deep" install)"
        echo "the four other items: 2 MB in all; medians of $runs runs"
        echo "openat calls of a whole run (the chain's $((2 * depth)) entries and the four other items): fresh $opensFresh, upgrade $opensUpgrade"
    } | tee -a "$work/table.txt"
    rm -rf "$work/t" "$dir"
fi

if part crowd; then
    echo "== crowd: a small product with $crowd names beside its archive (hard links of one file), $runs runs" >&2
    dir=$work/crowd
    rm -rf "$dir"
    mkdir -p "$dir/inst"
    "$bin/bench/zurbench-product" "$dir/src" 2000000 41
    bundle "$dir/src" "$dir/inst/Example"
    crowded=$work/crowd.txt
    : >"$crowded"
    for names in 0 "$crowd"; do
        if [ "$names" -gt 0 ]; then
            # A file system limits a file's links (ext4 to 65,000): a new file every 60,000.
            python3 -c 'import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
for n in range(count):
    name = "%s/n%07d" % (folder, n)
    if n % 60000 == 0: first = name; open(first, "w").close()
    else: os.link(first, name)' "$dir/inst" "$names"
        fi
        for ((run = 0; run < runs; run++)); do
            fresh
            sink=$crowded
            record crowd "install-$names" "$zurinstall" "$dir/inst/Example" Example "${prefixes[@]}"
            installed "installation beside $names names"
        done
    done
    {
        printf "\n%-36s %10s %10s\n" "names beside the archive" "install" "peak RSS"
        for names in 0 "$crowd"; do
            printf "%-36s %9.3fs %6d KiB\n" "$names" "$(median "$crowded" "install-$names")" "$(peak "$crowded" "install-$names")"
        done
        echo "the product: 2 MB in 41 files; medians of $runs runs"
    } | tee -a "$work/table.txt"
    rm -rf "$work/t" "$dir"
fi

if part big; then
    echo "== big: a pak file of $big bytes, $bigRuns runs after one untimed round" >&2
    # The large file is written where the run is timed, which is a disk: a tmpfs would hold it in memory.
    if [ "$(uname -s)" != Darwin ] && [ "$(stat -f -c %T "$work")" = tmpfs ]; then
        echo "$work is a tmpfs: give BENCH_DIR a folder on a disk" >&2
        exit 1
    fi
    dir=$work/big
    rm -rf "$dir"
    mkdir -p "$dir/inst"
    "$bin/bench/zurbench-product" "$dir/src" 2000000 41
    head -c "$big" /dev/urandom >"$dir/src/Example.pak"
    bundle "$dir/src" "$dir/inst/Example"
    layout "$dir/src" "$dir/layout"
    "$bsdtar" -cf "$dir/product.tar" -C "$dir/layout" .
    rm "$dir/src/Example.pak"
    bigs=$work/big.txt
    : >"$bigs"
    for ((run = 0; run <= bigRuns; run++)); do
        sink=$bigs
        [ "$run" -eq 0 ] && sink=/dev/null
        fresh
        record big install "$zurinstall" "$dir/inst/Example" Example "${prefixes[@]}"
        installed "installation of the large file"
        sync
        record big upgrade "$zurinstall" "$dir/inst/Example" Example "${prefixes[@]}"
        installed "upgrade of the large file"
        [ "$run" -eq 0 ] && verified "$dir/inst/Example" "upgrade of the large file"
        fresh
        record big bsdtar-sync sh -c '"$0" -xf "$1" -C "$2" && sync -f "$2"' "$bsdtar" "$dir/product.tar" "$work/t"
        fresh
        record big cp5-sync sh -c "$copyFive" "$dir/layout" "$work/t"
    done
    {
        printf "\n%-22s %10s %10s %12s %15s %11s %12s %10s\n" "one large file" "install" "upgrade" "bsdtar+sync" \
            "5 x cp -r+sync" "i/(b+sync)" "i/(5cp+sync)" "peak RSS"
        i=$(median "$bigs" install) b=$(median "$bigs" bsdtar-sync) c=$(median "$bigs" cp5-sync)
        printf "%-22s %9.3fs %9.3fs %11.3fs %14.3fs %11.2f %12.2f %6d KiB\n" "pak file of $((big / 1000000)) MB" "$i" \
            "$(median "$bigs" upgrade)" "$b" "$c" "$(ratio "$i" "$b")" "$(ratio "$i" "$c")" "$(peak "$bigs" install)"
        echo "the four bundles beside it: 2 MB in all; medians of $bigRuns runs, on the benchmark's folder $work"
    } | tee -a "$work/table.txt"
    rm -rf "$work/t" "$dir"
fi

if part compare; then
    bytes=${large%%:*} files=${large##*:}
    echo "== compare: $files files of $((bytes / files / 1000000)) MB, $runs runs after one untimed round" >&2
    dir=$work/large
    rm -rf "$dir"
    mkdir -p "$dir/src"
    for ((index = 0; index < files; index++)); do
        head -c "$((bytes / files))" /dev/urandom >"$dir/src/f$index"
    done
    "$zurpak" create "$dir/large.pak" "$dir/src"
    "$zurpak" extract "$dir/large.pak" "$dir/out"
    compared=$work/compare.txt
    : >"$compared"
    for ((run = 0; run <= runs; run++)); do
        sink=$compared
        [ "$run" -eq 0 ] && sink=/dev/null
        record large compare sh -c 'exec "$0" compare "$1" "$2" >/dev/null' "$zurpak" "$dir/large.pak" "$dir/out"
        [ -n "$before" ] && record large before sh -c 'exec "$0" compare "$1" "$2" >/dev/null' "$before" "$dir/large.pak" "$dir/out"
        record large diff diff -r "$dir/src" "$dir/out"
        record large cmp sh -c 'cd "$0" && for file in *; do cmp "$file" "$1/$file" || exit 1; done' "$dir/src" "$dir/out"
    done
    c=$(median "$compared" compare) d=$(median "$compared" diff) m=$(median "$compared" cmp)
    {
        printf "\n%-28s %10s %10s %10s %10s %10s\n" "large files (page cache)" "compare" "diff -r" "cmp" "c/diff" "c/cmp"
        printf "%-28s %9.3fs %9.3fs %9.3fs %10.2f %10.2f\n" "$files x $((bytes / files / 1000000)) MB" "$c" "$d" "$m" \
            "$(echo "$c / $d" | bc -l)" "$(echo "$c / $m" | bc -l)"
        if [ -n "$before" ]; then
            b=$(median "$compared" before)
            printf "%-28s %9.3fs %21s %10.2f %10.2f\n" "the earlier zurpak" "$b" "" "$(echo "$b / $d" | bc -l)" "$(echo "$b / $m" | bc -l)"
        fi
    } | tee -a "$work/table.txt"
    rm -rf "$dir"

    files=${small%%:*} bytes=${small##*:}
    echo "== compare: $files files of $bytes bytes, $runs runs after one untimed round" >&2
    dir=$work/small
    rm -rf "$dir"
    for ((folder = 0; folder * 1000 < files; folder++)); do
        mkdir -p "$dir/src/d$folder"
        count=$((files - folder * 1000 < 1000 ? files - folder * 1000 : 1000))
        head -c "$((count * bytes))" /dev/urandom | split -b "$bytes" -a 3 -d - "$dir/src/d$folder/f"
    done
    "$zurpak" create "$dir/small.pak" "$dir/src"
    "$zurpak" extract "$dir/small.pak" "$dir/out"
    compared=$work/compare-small.txt
    : >"$compared"
    for ((run = 0; run <= runs; run++)); do
        sink=$compared
        [ "$run" -eq 0 ] && sink=/dev/null
        record small compare sh -c 'exec "$0" compare "$1" "$2" >/dev/null' "$zurpak" "$dir/small.pak" "$dir/out"
        [ -n "$before" ] && record small before sh -c 'exec "$0" compare "$1" "$2" >/dev/null' "$before" "$dir/small.pak" "$dir/out"
        record small diff diff -r "$dir/src" "$dir/out"
    done
    c=$(median "$compared" compare) d=$(median "$compared" diff)
    {
        printf "\n%-28s %10s %10s %10s\n" "small files (page cache)" "compare" "diff -r" "c/diff"
        printf "%-28s %9.3fs %9.3fs %10.2f\n" "$files x $bytes bytes" "$c" "$d" "$(echo "$c / $d" | bc -l)"
        if [ -n "$before" ]; then
            b=$(median "$compared" before)
            printf "%-28s %9.3fs %10s %10.2f\n" "the earlier zurpak" "$b" "" "$(echo "$b / $d" | bc -l)"
        fi
    } | tee -a "$work/table.txt"
    rm -rf "$dir"
fi

if part memory; then
    records=${table%%:*} length=${table##*:}
    echo "== memory: $records records of $length-byte names" >&2
    dir=$work/memory
    rm -rf "$dir"
    mkdir -p "$dir"
    "$bin/bench/zurbench-table" "$dir/table.pak" "$records" "$length"
    "$bin/bench/zurbench-table" "$dir/product" "$records" "$length" product
    "$bin/bench/zurbench-table" "$dir/one.pak" 1 "$length"
    tableBytes=$(( $(wc -c <"$dir/table.pak") - 14 ))
    measured=$work/memory.txt
    : >"$measured"
    missing=("$dir/none/vpa/" "$dir/none/pak/" "$dir/none/vst/" "$dir/none/component/" "$dir/none/dpm/")
    for tool in "$zurpak" $before; do
        name=$([ "$tool" = "$zurpak" ] && echo now || echo before)
        sink=$measured
        # What the tool takes for a table of one record, subtracted as its own.
        record "$name" base sh -c 'exec "$0" compare "$1" "$2" >/dev/null' "$tool" "$dir/one.pak" "$dir/none/x"
        record "$name" compare sh -c 'exec "$0" compare "$1" "$2" >/dev/null' "$tool" "$dir/table.pak" "$dir/none/x"
        record "$name" verify sh -c 'exec "$0" verify "$@" >/dev/null 2>&1' "$tool" "$dir/product" Example "${missing[@]}"
        record "$name" list sh -c 'exec "$0" list "$1" >/dev/null' "$tool" "$dir/table.pak"
        record "$name" check sh -c 'exec "$0" check "$1" >/dev/null' "$tool" "$dir/table.pak"
    done
    {
        printf "\n%-8s %12s %14s %14s %14s %14s\n" "memory" "table MiB" "compare MiB" "per record" "verify MiB" "per record"
        for name in now before; do
            grep -q "^$name " "$measured" || continue
            heldAtOnce=4
            [ "$name" = now ] && [ "$tableBytes" -gt $((4 * 64 * 1048576)) ] && heldAtOnce=1
            base=$(awk -v n="$name" '$1 == n && $2 == "base" { print $4 }' "$measured")
            cmp=$(awk -v n="$name" '$1 == n && $2 == "compare" { print $4 }' "$measured")
            ver=$(awk -v n="$name" '$1 == n && $2 == "verify" { print $4 }' "$measured")
            printf "%-8s %12.1f %14.1f %13.1fB %14.1f %13.1fB\n" "$name" "$(echo "$tableBytes / 1048576" | bc -l)" \
                "$(echo "$cmp / 1024" | bc -l)" "$(echo "(($cmp - $base) * 1024 - $tableBytes) / $records" | bc -l)" \
                "$(echo "$ver / 1024" | bc -l)" "$(echo "(($ver - $base) * 1024 - $tableBytes / $heldAtOnce) / ($records / $heldAtOnce)" | bc -l)"
        done
        echo "per record: peak RSS beyond a one-record run and the table's $tableBytes bytes, divided by $records records;"
        echo "for verify, whose four bundles share them, beyond the tables it holds at once: $heldAtOnce of 4 now, all 4 before"
        echo "(each bundle's table is $((tableBytes / 4 / 1048576)) MiB; verify now holds no more than 64 MiB of them at once"
        echo "beyond the first)"
        printf "\n%-8s %12s %12s %12s %12s %12s %12s\n" "table" "table MiB" "list MiB" "list/table" "list time" "check MiB" "check time"
        for name in now before; do
            grep -q "^$name " "$measured" || continue
            field() { awk -v n="$name" -v t="$1" -v f="$2" '$1 == n && $2 == t { print $f }' "$measured"; }
            printf "%-8s %12.1f %12.1f %12.3f %11.3fs %12.1f %11.3fs\n" "$name" "$(echo "$tableBytes / 1048576" | bc -l)" \
                "$(echo "$(field list 4) / 1024" | bc -l)" "$(echo "$(field list 4) * 1024 / $tableBytes" | bc -l)" "$(field list 3)" \
                "$(echo "$(field check 4) / 1024" | bc -l)" "$(field check 3)"
        done
        echo "list and check of the table of $records records with $length-byte names, which zurpak writes in name order: peak RSS, one run each"
    } | tee -a "$work/table.txt"
    rm -rf "$dir"
fi

if part flush; then
    files=${flush%%:*} rest=${flush#*:}
    bytes=${rest%%:*} threads=${rest##*:}
    echo "== flush: $files files of $bytes bytes on $threads threads, $runs runs after one untimed round" >&2
    dir=$work/flush
    flushed=$work/flush.txt
    : >"$flushed"
    for ((run = 0; run <= runs; run++)); do
        rm -rf "$dir"
        mkdir -p "$dir"
        "$bin/bench/zurbench-flush" "$dir" "$files" "$bytes" "$threads" |
            awk -F '\t' -v run="$run" 'run > 0 { print "flush", ($1 ~ /per file/ ? "each" : "once"), $2, 0 }' >>"$flushed"
    done
    rm -rf "$dir"
    {
        printf "\n%-36s %14s %14s %8s\n" "making $files files of $bytes bytes durable" "one syncfs" "flush per file" "ratio"
        printf "%-36s %13.3fs %13.3fs %8.2f\n" "written on $threads threads" "$(median "$flushed" once)" "$(median "$flushed" each)" \
            "$(ratio "$(median "$flushed" each)" "$(median "$flushed" once)")"
        echo "zurbench-flush: the writes and the flushes; the range of the flush per file: $(awk '$2 == "each" { print $3 }' "$flushed" |
            sort -n | sed -n '1p;$p' | paste -sd '-' -) s"
    } | tee -a "$work/table.txt"
fi

# The peak memory of every zurinstall run above, the highest of its runs.
{
    printf "\n%-40s %12s\n" "zurinstall peak RSS (goal: 5 MiB)" "highest"
    for file in "$results" "$work/deep.txt" "$work/big.txt"; do
        [ -s "$file" ] || continue
        awk '$2 ~ /^(install|upgrade)/ { key = $1 " " $2; if (!(key in p)) order[++n] = key; if ($4 > p[key]) p[key] = $4 }
            END { for (i = 1; i <= n; i++) printf "%-40s %8.2f MiB%s\n", order[i], p[order[i]] / 1024, (p[order[i]] > 5120 ? "  over" : "") }' "$file"
    done
} | tee -a "$work/table.txt"

if part install && part upgrade && command -v gnuplot >/dev/null; then
    for tool in install upgrade upgrade-tenth upgrade-all bsdtar bsdtar-sync tar cp cp5-sync; do
        grep " $tool " "$results" | awk '{ split($1, p, "MB/"); print p[1], $3 }' | sort -n -k1,1 -k2,2 |
            awk '{ v[$1] = v[$1] " " $2 } END { for (k in v) { n = split(v[k], a, " "); print k, a[int((n + 1) / 2)] } }' |
            sort -n >"$work/$tool.dat"
    done
    gnuplot <<PLOT
set terminal pngcairo size 900,560 noenhanced
set output "$root/bench/results.png"
set title "Installing a product: median wall-clock time"
set xlabel "product size (MB)"
set ylabel "seconds"
set key top left
set grid
plot "$work/install.dat" with linespoints lw 2 title "zurinstall", \
     "$work/upgrade.dat" with linespoints title "zurinstall, upgrade, unchanged", \
     "$work/upgrade-tenth.dat" with linespoints title "zurinstall, upgrade, every tenth file changed", \
     "$work/upgrade-all.dat" with linespoints title "zurinstall, upgrade, every file changed", \
     "$work/bsdtar.dat" with linespoints title "bsdtar -xf", "$work/bsdtar-sync.dat" with linespoints title "bsdtar -xf && sync -f", \
     "$work/tar.dat" with linespoints title "GNU tar -xf", "$work/cp.dat" with linespoints title "cp -r", \
     "$work/cp5-sync.dat" with linespoints title "five cp -r at once && sync -f"
PLOT
    echo "plot: bench/results.png" >&2
fi
echo "load average (1, 5, 15 minutes) at the start: $loadAtStart; at the end: $(loadAverage)" | tee -a "$work/table.txt"
echo "raw figures: $results" >&2
