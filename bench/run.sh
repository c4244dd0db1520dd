#!/usr/bin/env bash
# Times a whole zurinstall run, fresh and over an earlier installation (an upgrade), against
# unpacking the same trees from a tar file with bsdtar and GNU tar (and bsdtar followed by
# sync -f, since an installation is on disk when it ends), against copying the finished trees
# with cp -r, and against reading the archive once (the floor), at three product sizes; zurpak verify of the installed product against diff -r of
# the same trees and their sources; then zurpak create / extract against bsdtar -cf / -xf.
# Runs are interleaved on one file system, each on a fresh target; the table shows medians.
#
#   bash bench/run.sh            # 5 runs per figure; RUNS=9 for more
#   BENCH_DIR=/some/folder bash bench/run.sh
#   ZURINSTALL=/another/zurinstall bash bench/run.sh   # to time another build of the installer
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${RUNS:-5}
scales=${SCALES:-"20000000:500 200000000:5000 400000000:10000"}

if [ "$(uname -s)" = Darwin ]; then
    bash scripts/install-deps.sh
    bsdtar=$(command -v bsdtar || command -v tar)
    gnutar=$(command -v gtar || true)
else
    bash scripts/install-deps.sh libarchive-tools gnuplot-nox
    bsdtar=$(command -v bsdtar)
    gnutar=$(command -v tar)
fi
cmake --preset release >/dev/null
cmake --build --preset release --target zurpak zurinstall zurbench-product zurbench-measure \
    --parallel "$(getconf _NPROCESSORS_ONLN)" >/dev/null
bin=$root/build/release
zurpak=$bin/zurpak/zurpak
zurinstall=${ZURINSTALL:-$bin/installer/zurinstall}
measure=$bin/bench/zurbench-measure

work=${BENCH_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/zur-bench.XXXXXX")}
mkdir -p "$work"
results=$work/results.txt
: >"$results"
kinds=(vpa pak vst component dpm)
prefixes=()
for kind in "${kinds[@]}"; do prefixes+=("$work/t/$kind/"); done

fresh() { rm -rf "$work/t"; mkdir -p "${prefixes[@]}"; sync; }
# record SCALE TOOL COMMAND...: one timed run, appended to $sink as "scale tool seconds peak-KiB".
sink=$results
record() {
    local scale=$1 tool=$2
    shift 2
    echo "$scale $tool $("$measure" "$@")" >>"$sink"
}

for entry in $scales; do
    bytes=${entry%%:*} files=${entry##*:}
    scale="$((bytes / 1000000))MB/$files"
    echo "== $scale: generating" >&2
    product=$work/product-$files
    rm -rf "$product"
    mkdir -p "$product/inst" "$product/layout"
    "$bin/bench/zurbench-product" "$product/src" "$bytes" "$files"
    for kind in "${kinds[@]}"; do
        mkdir -p "$product/layout/$kind"
        cp -R "$product/src/Example.$kind" "$product/layout/$kind/"
    done
    record "$scale" zurpak-bundle "$zurpak" bundle "$product/inst/Example" Example --vpa "$product/src/Example.vpa" --pak "$product/src/Example.pak" \
        --vst "$product/src/Example.vst" --component "$product/src/Example.component" --dpm "$product/src/Example.dpm"
    "$bsdtar" -cf "$product/product.tar" -C "$product/layout" .
    "$bsdtar" -cf "$product/vpa.tar" -C "$product/src/Example.vpa" .
    "$zurpak" create "$product/vpa.pak" "$product/src/Example.vpa"
    echo "== $scale: timing, $runs runs after one untimed round" >&2
    # Round 0 warms the page cache and the machine's memory up; it is not counted.
    for ((run = 0; run <= runs; run++)); do
        sink=$results
        [ "$run" -eq 0 ] && sink=/dev/null
        fresh
        record "$scale" install "$zurinstall" "$product/inst/Example" Example "${prefixes[@]}"
        [ -f "$work/t/vpa/Example.log" ] && [ "$(head -c 20 "$work/t/vpa/Example.log")" = "Installation success" ] ||
            { echo "the installation failed" >&2; exit 1; }
        sync
        record "$scale" upgrade "$zurinstall" "$product/inst/Example" Example "${prefixes[@]}"
        [ "$(head -c 20 "$work/t/vpa/Example.log")" = "Installation success" ] || { echo "the upgrade failed" >&2; exit 1; }
        # Is what was installed exactly the product? zurpak verify, and diff -r against the sources.
        rm "$work/t/vpa/Example.log"; sync
        record "$scale" verify sh -c '"$0" verify "$@" >/dev/null || echo "zurpak verify found differences" >&2' \
            "$zurpak" "$product/inst/Example" Example "${prefixes[@]}"
        record "$scale" diff sh -c 'for kind in vpa vst component dpm; do diff -r "$0/Example.$kind" "$1/$kind/Example.$kind" || exit 1; done &&
            cmp "$0/Example.pak" "$1/pak/Example.pak" || echo "diff -r found differences" >&2' "$product/src" "$work/t"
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
        record "$scale" cat sh -c 'cat "$0" >/dev/null' "$product/inst/Example"
        rm -f "$work/c.pak" "$work/c.tar"; sync
        record "$scale" zurpak-create "$zurpak" create "$work/c.pak" "$product/src/Example.vpa"
        record "$scale" bsdtar-cf "$bsdtar" -cf "$work/c.tar" -C "$product/src/Example.vpa" .
        fresh
        record "$scale" zurpak-extract "$zurpak" extract "$product/vpa.pak" "$work/t/x"
        fresh
        record "$scale" bsdtar-xf "$bsdtar" -xf "$product/vpa.tar" -C "$work/t/vpa"
    done
    rm -rf "$work/t" "$work/c.pak" "$work/c.tar"
done

# Medians, then the ratios; the installer's mandated 50 ms polling sleep is also shown taken off.
awk -v runs="$runs" '
    function median(key,   n, i, j, t, v) {
        n = count[key]
        for (i = 1; i <= n; i++) v[i] = times[key, i]
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
        return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    {
        key = $1 SUBSEP $2
        times[key, ++count[key]] = $3
        if ($4 > peak[key]) peak[key] = $4
        if (!($1 in seen)) { seen[$1] = 1; order[++scales] = $1 }
    }
    END {
        printf "%-12s %9s %9s %9s %9s %9s %8s %8s %8s %8s %10s\n", "scale", "install", "bsdtar", "tar", "cp -r", "cat", \
            "i/bsdtar", "i/tar", "i/cp", "i-50/cp", "peak RSS"
        for (s = 1; s <= scales; s++) {
            sc = order[s]
            i = median(sc SUBSEP "install"); b = median(sc SUBSEP "bsdtar"); c = median(sc SUBSEP "cp")
            g = count[sc SUBSEP "tar"] ? median(sc SUBSEP "tar") : 0
            printf "%-12s %8.3fs %8.3fs %8.3fs %8.3fs %8.3fs %8.2f %8s %8.2f %8.2f %7d KiB\n", sc, i, b, g, c, \
                median(sc SUBSEP "cat"), i / b, g ? sprintf("%.2f", i / g) : "-", i / c, (i - 0.05) / c, peak[sc SUBSEP "install"]
        }
        printf "\n%-12s %9s %9s %14s %10s %12s %10s\n", "scale", "install", "upgrade", "bsdtar+sync", "upg/fresh", "i/(b+sync)", "peak RSS"
        for (s = 1; s <= scales; s++) {
            sc = order[s]
            i = median(sc SUBSEP "install"); u = median(sc SUBSEP "upgrade"); b = median(sc SUBSEP "bsdtar-sync")
            r = peak[sc SUBSEP "upgrade"]; if (peak[sc SUBSEP "install"] > r) r = peak[sc SUBSEP "install"]
            printf "%-12s %8.3fs %8.3fs %13.3fs %10.2f %12.2f %7d KiB\n", sc, i, u, b, u / i, i / b, r
        }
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
        printf "\n%-12s %14s\n", "scale", "bundle RSS"
        for (s = 1; s <= scales; s++) printf "%-12s %10d KiB\n", order[s], peak[order[s] SUBSEP "zurpak-bundle"]
        printf "\nmedians of %d interleaved runs; the last two columns of ratios: install/cp, and the same with the 50 ms polling sleep taken off\n", runs
    }' "$results" | tee "$work/table.txt"

if command -v gnuplot >/dev/null; then
    for tool in install upgrade bsdtar bsdtar-sync tar cp; do
        grep " $tool " "$results" | awk '{ split($1, p, "MB/"); print p[1], $3 }' | sort -n -k1,1 -k2,2 |
            awk '{ v[$1] = v[$1] " " $2 } END { for (k in v) { n = split(v[k], a, " "); print k, a[int((n + 1) / 2)] } }' |
            sort -n >"$work/$tool.dat"
    done
    gnuplot <<PLOT
set terminal pngcairo size 800,500
set output "$root/bench/results.png"
set title "Installing a product: median wall-clock time"
set xlabel "product size (MB)"
set ylabel "seconds"
set key top left
set grid
plot "$work/install.dat" with linespoints title "zurinstall", "$work/upgrade.dat" with linespoints title "zurinstall, upgrade", \
     "$work/bsdtar.dat" with linespoints title "bsdtar -xf", "$work/bsdtar-sync.dat" with linespoints title "bsdtar -xf && sync -f", \
     "$work/tar.dat" with linespoints title "GNU tar -xf", "$work/cp.dat" with linespoints title "cp -r"
PLOT
    echo "plot: bench/results.png" >&2
fi
echo "raw figures: $results" >&2
