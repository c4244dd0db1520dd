#!/usr/bin/env bash
# side-by-side.sh OLD_DIR NEW_DIR [ROUNDS]
#
# Runs two builds of the tools side by side on the same random inputs and reports every way
# they differ as a caller sees them: exit status, stdout, stderr, the status log's bytes and the
# trees left on disk (names, types, modes, sizes of files and links, link targets, bytes; not
# times, inode numbers, link counts or folder sizes). OLD_DIR and NEW_DIR each hold zurpak and
# zurinstall, directly or as a build tree (zurpak/zurpak, installer/zurinstall). Each round
# makes random trees and packs them with the old zurpak (create, create -L, bundle, bundle -L,
# also with both tools, whose archives must be byte for byte the same), damages copies of the
# archives (cut short, bytes flipped in header, table or data, count or version changed, names
# duplicated, emptied or given a ".." component, offsets moved, a nested archive damaged), runs
# list, list -l, check, extract (fresh, and over obstacles), compare and verify on all of them,
# and zurinstall on random products (an item missing, a nested archive damaged, a prefix that is
# a file, a missing or immutable destination folder, obstacles at the staging folder's and the
# log's names, an archive others may write, fewer or more than seven arguments, an upgrade over
# a first run); in each installation the new build's `zurpak plan` runs first with the same seven
# arguments and must say exit 0 exactly when zurinstall then exits 0, and after an installation
# that exits 0 its `zurpak remove` (with --force where the case changed an installed file) must
# exit 0 and leave none of the five items (run once the two sides are compared, in the new side's
# folder, so that neither changes what they compare). Every case runs once per build, each in its own folder of the same relative
# layout and path length (CASE/A, CASE/B), at the same time; the side's folder path is replaced
# by <RUN> in what the tools print and in the tree listing. Nothing else needed normalising: the
# tools' random temporary names (staging folder suffix, .BASENAME.log.XXXXXX, create's temporary
# archive) never reach their output or outlive the run in these cases. Old and new being the
# same code must give zero differences; a difference is reported with SEED and ONLY to replay
# it, the diff of what differs, and the case's folder, which is kept. Not for CI: a tool for
# comparing two builds by hand, about a minute for 50 rounds on 15 cores.
#
#   SEED=n      replay a run (the seed is printed at the start; rounds derive from it)
#   ONLY=r      run round r alone (as the report of a difference names it)
#   JOBS=n      rounds at once (default: twice the cores; zurinstall cases mostly sleep while
#               they poll, 10 s for a run whose item is missing)
#   KEEP=1      keep the work folder (the folder of a differing case is always kept)
set -uo pipefail
export LC_ALL=C

usage() { echo "usage: $0 OLD_DIR NEW_DIR [ROUNDS]" >&2; exit 2; }
(($# >= 2 && $# <= 3)) || usage
tool() { # DIR NAME SUBDIR
    if [[ -x $1/$2 && ! -d $1/$2 ]]; then realpath "$1/$2"; elif [[ -x $1/$3/$2 ]]; then realpath "$1/$3/$2"; else
        echo "side-by-side: no $2 in $1" >&2; exit 2; fi
}
OLD_Z=$(tool "$1" zurpak zurpak) || exit 2
OLD_I=$(tool "$1" zurinstall installer) || exit 2
NEW_Z=$(tool "$2" zurpak zurpak) || exit 2
NEW_I=$(tool "$2" zurinstall installer) || exit 2
ROUNDS=${3:-50}
[[ $ROUNDS =~ ^[0-9]+$ ]] || usage
SEED=${SEED:-$(((RANDOM << 15 | RANDOM) % 1000000))}
JOBS=${JOBS:-$(($(getconf _NPROCESSORS_ONLN) * 2))}
W=$(mktemp -d "${TMPDIR:-/tmp}/side-by-side.XXXXXX")
chmod 0700 "$W"
START=$SECONDS
echo "side-by-side: SEED=$SEED, $ROUNDS rounds, $JOBS at once, in $W"
echo "  old: $OLD_Z, $OLD_I"
echo "  new: $NEW_Z, $NEW_I"

# ---------------------------------------------------------------------------------------------
# A generator of our own: bash reseeds $RANDOM in every subshell, so it could not be replayed.
# rnd N sets R to a number in [0, N). It is only ever called in the round's own shell.
S=0
rnd() {
    S=$(((S * 6364136223846793005 + 1442695040888963407) & 0x7fffffffffffffff))
    R=$(((S >> 31) % $1))
}
seed_round() { S=$(($1 * 1000003 + $2 * 7919 + 17)); local i; for i in 1 2 3 4; do rnd 2; done; }
pick() { rnd $#; shift $R; P1=$1; }

# Binary edits of archives: perl is in every Debian (perl-base is essential).
# damage KIND FILE R1 R2 R3
DAMAGE_PL='
use strict; use warnings;
my ($kind, $file, @r) = @ARGV;
open my $in, "<:raw", $file or die "$file: $!"; local $/; my $d = <$in> // ""; close $in;
my $n = length $d;
sub parse { my ($d) = @_; return (0, 0, [], length $d) if length($d) < 14;
    my ($ver, $cnt) = unpack "x6 V V", $d; my ($p, @rec) = (14);
    for (my $i = 0; $i < $cnt; $i++) { my $z = index($d, "\0", $p); last if $z < 0 || $z + 9 > length $d;
        my ($o, $s) = unpack "V V", substr($d, $z + 1, 8);
        push @rec, { name => substr($d, $p, $z - $p), off => $o, size => $s, at => $z + 1 }; $p = $z + 9; }
    return ($ver, $cnt, \@rec, $p); }
my ($ver, $cnt, $rec, $tend) = parse($d);
my $k = @$rec;
sub out { open my $o, ">:raw", $file or die; print $o $_[0]; close $o; exit 0 }
sub rebuild { my $t = ""; $t .= $_->{name} . "\0" . pack("V V", $_->{off}, $_->{size}) for @$rec;
    my $delta = 14 + length($t) - $tend; $t = ""; $t .= $_->{name} . "\0" . pack("V V", $_->{off} + $delta, $_->{size}) for @$rec;
    out(substr($d, 0, 14) . $t . substr($d, $tend)); }
sub flip { my ($at) = @_; substr($d, $at, 1) = chr(ord(substr($d, $at, 1)) ^ (($r[2] % 255) + 1)); }
$kind = "flip" if $kind ne "trunc" && ($n < 14 || !$k) && $kind ne "count" && $kind ne "version";
if ($kind eq "trunc") { out(substr($d, 0, $r[1] % 2 ? $r[0] % ($n + 1) : $r[0] % ($tend + 20))) }
if ($kind eq "flip") { my @reg = ([0, 14]); push @reg, [14, $tend - 14] if $tend > 14; push @reg, [$tend, $n - $tend] if $n > $tend;
    my $g = $reg[$r[0] % @reg]; $g = [0, $n] if $g->[0] + $g->[1] > $n; out($d) unless $n;
    flip($g->[0] + $r[1] % ($g->[1] || 1)); out($d); }
if ($kind eq "count") { my @v = ($cnt + 1, $cnt ? $cnt - 1 : 0, 0, $r[1] & 0xffffffff); substr($d, 10, 4) = pack "V", $v[$r[0] % 4]; out($d) }
if ($kind eq "version") { my @v = (0, 2, $r[1] & 0xffffffff); substr($d, 6, 4) = pack "V", $v[$r[0] % 3]; out($d) }
my ($i, $j) = ($r[0] % $k, $r[1] % $k);
if ($kind eq "dup") { $j = ($i + 1) % $k if $i == $j && $k > 1; $rec->[$j]{name} = $rec->[$i]{name}; rebuild() }
if ($kind eq "dotdot") { $rec->[$j]{name} = ($r[2] % 2 ? "../" : "a/../") . $rec->[$j]{name}; rebuild() }
if ($kind eq "emptyname") { $rec->[$j]{name} = ""; rebuild() }
if ($kind eq "dotname") { $rec->[$j]{name} = ($r[2] % 2 ? "." : $rec->[$j]{name} . "/."); rebuild() }
if ($kind eq "offset") { my $at = $rec->[$j]{at}; my $m = $r[2] % 3;
    if ($m == 0) { substr($d, $at, 4) = pack "V", $n + $r[2] % 1000 } elsif ($m == 1) { substr($d, $at, 4) = pack "V", $rec->[$i]{off} }
    else { substr($d, $at + 4, 4) = pack "V", $rec->[$j]{size} + 1 + $r[1] % 100000 } out($d) }
if ($kind eq "nested") { my @nest = grep { $_->{size} >= 14 && $_->{off} + $_->{size} <= $n && substr($d, $_->{off}, 6) eq "ZURPAK" } @$rec;
    out($d) unless @nest; my $e = $nest[$r[0] % @nest];
    my (undef, undef, $inner, $itend) = parse(substr($d, $e->{off}, $e->{size})); my $m = $r[1] % 4;
    if ($m == 0) { flip($e->{off} + $r[2] % 14) } elsif ($m == 1) { flip($e->{off} + 14 + $r[2] % (($itend - 14) || 1)) }
    elsif ($m == 2) { substr($d, $e->{at} + 4, 4) = pack "V", $r[2] % $e->{size} }
    else { substr($d, $e->{off} + 10, 4) = pack "V", @$inner + 1 }
    out($d) }
die "unknown damage $kind";
'
damage() { # SRC DST [KINDS...]: a damaged copy, its kind in DAMAGED
    local src=$1 dst=$2; shift 2
    pick "$@"; DAMAGED=$P1
    rnd 1000000007; local r1=$R; rnd 1000000007; local r2=$R; rnd 1000000007; local r3=$R
    cp "$src" "$dst" && perl -e "$DAMAGE_PL" "$DAMAGED" "$dst" "$r1" "$r2" "$r3"
    DAMAGED="$DAMAGED $r1 $r2 $r3"
}

# ---------------------------------------------------------------------------------------------
# Random trees. Names hold spaces, UTF-8, control and invalid bytes, but no "/" or NUL.
NAMES=("a" "file" "with space" "Présets" "日本語" $'tab\there' $'new\nline' 'back\slash' 'colon: here'
    $'\x01ctl' $'\xff\xfe' '-dash' '.hidden' 'UPPER' 'z' '~tilde' "it's" '"dq"' '*?[' '#hash' ' lead'
    'trail ' '..x' 'Info.plist' $'\x7f' 'é' 'e'$'\xcc\x81')
gen_name() {
    rnd 20
    if ((R == 0)); then rnd 60; NAME=$(printf "%*s" $((195 + R)) "" | tr ' ' n); return; fi
    pick "${NAMES[@]}"; NAME=$P1; rnd 3; ((R)) && NAME+="$R"
}
make_file() { # PATH
    local size
    rnd 100
    if ((R < 15)); then size=0
    elif ((R < 60)); then rnd 300; size=$R
    elif ((R < 92)); then rnd 70000; size=$R
    else rnd 200000; size=$((262144 + R)); fi
    rnd 3
    case $R in
    0) rnd 1000000; perl -e 'srand($ARGV[0]); my $n = $ARGV[1]; my $b = ""; $b .= pack("N", int rand 4294967296) while length $b < $n; print substr($b, 0, $n)' "$R" "$size" >"$1" ;;
    1) rnd 1000; yes "line $R of ${1##*/}" | head -c "$size" >"$1" ;;
    2) head -c "$size" /dev/zero >"$1" ;;
    esac
}
gen_tree() { # DIR DEPTH LINKS
    local dir=$1 depth=$2 links=$3 n i p
    mkdir -p "$dir"
    rnd 7; n=$R
    ((depth == 0)) && n=$((n + 4))
    for ((i = 0; i < n; i++)); do
        gen_name; p=$dir/$NAME
        [[ -e $p || -L $p ]] && continue
        rnd 100
        if ((R < 50)); then make_file "$p"; TREE_FILES+=("$p")
        elif ((R < 75 && depth < 3)); then gen_tree "$p" $((depth + 1)) "$links"
        elif ((R < 80)); then mkdir "$p"
        elif ((links && R < 90)); then
            local to=(.. missing "$NAME" "../${NAME}x")
            ((${#TREE_FILES[@]})) && to+=("${TREE_FILES[0]}" "${TREE_FILES[-1]}" "${TREE_FILES[-1]}")
            pick "${to[@]}"
            if [[ $P1 == /* ]]; then ln -s -- "$(realpath --relative-to="$dir" "$P1")" "$p"; else ln -s -- "$P1" "$p"; fi
        elif ((links && ${#TREE_FILES[@]})); then pick "${TREE_FILES[@]}"; ln "$P1" "$p"
        else make_file "$p"; TREE_FILES+=("$p"); fi
    done
}
# A tree that packs to at least one entry (an empty bundle folder is refused by bundle).
gen_nonempty() { TREE_FILES=(); gen_tree "$1" 0 "$2"; [[ -n $(ls -A "$1") ]] || make_file "$1/only"; }
# Entries of a tree, NUL separated, for picking obstacles and changes.
paths_of() { mapfile -d '' -t "$2" < <(cd "$1" && find . -mindepth 1 "${@:3}" -printf '%P\0' | sort -z); }

# ---------------------------------------------------------------------------------------------
# Cases. A case is a setup and a body (function names), run once per build in CASE/A and
# CASE/B, the two at once, with the tools in Z and I. The body runs its commands through x.
# Everything they print, their status, the status logs it saves (xlog) and the tree of the
# side's folder are compared.
x() { # KIND COMMAND...: runs it, keeping its status and output as <n>-KIND
    XN=$((XN + 1))
    local label rc=0
    label=$(printf '%02d-%s' "$XN" "$1"); shift
    timeout -k 5 180 "$@" >"$CAP/$label.out" 2>"$CAP/$label.err" </dev/null || rc=$?
    echo "$rc" >"$CAP/$label.rc"
}
xlog() { # FILE: its bytes, or that it is not there
    if [[ -f $1 ]]; then cat -- "$1" >"$CAP/$(printf '%02d' "$XN")-log"; else echo "(no log: $(stat -c %F -- "$1" 2>&1))" >"$CAP/$(printf '%02d' "$XN")-log"; fi
}
manifest() { # DIR
    (cd "$1" && find . -mindepth 1 \( -type d -printf 'd %m %P\0' \) -o \( -type l -printf 'l %l %P\0' \) \
        -o -printf '%y %m %s %P\0' | sort -z | tr '\0' '\n')
}
normalise() { # SIDE_PATH FILE...: the side's path
    local side=$1; shift
    perl -pi -e 'BEGIN { $p = shift } s/\Q$p\E/<RUN>/g' "$side" "$@"
}
run_side() { # CASE SIDE SETUP BODY
    local c=$1 s=$2
    (
        cd "$c/$s" || exit 1
        CAP=$c/cap.$s XN=0
        if [[ $s == A ]]; then Z=$OLD_Z I=$OLD_I AGREE=""; else Z=$NEW_Z I=$NEW_I AGREE=$c/agree; fi
        "$3" && "$4"
    ) >"$c/harness.$s" 2>&1
}
case_() { # KIND SETUP BODY DESCRIPTION
    CID=$((CID + 1))
    local c=$R_DIR/c$CID
    mkdir -p "$c/A" "$c/B" "$c/cap.A" "$c/cap.B"
    printf '%s\n' "$4" >"$c/desc"
    (
        run_side "$c" A "$2" "$3" &
        run_side "$c" B "$2" "$3" &
        wait
        for s in A B; do
            manifest "$c/$s" >"$c/cap.$s/tree"
            normalise "$c/$s" "$c/cap.$s"/*
        done
        ok=1
        diff -r "$c/cap.A" "$c/cap.B" >/dev/null || ok=0
        if ((ok)); then
            # The manifests hold the types; diff would call two pipes different.
            find "$c/A" "$c/B" \( -type p -o -type s \) -delete
            diff -rq --no-dereference "$c/A" "$c/B" >"$c/bytes" 2>&1 || ok=0
        fi
        [[ -f $c/immutable ]] && while IFS= read -r f; do chattr -i "$f"; done <"$c/immutable"
        [[ -f $c/agree.args ]] && check_remove "$c"
        agreed=1
        if [[ -f $c/agree.checks ]]; then
            cat "$c/agree.checks" >>"$R_DIR/counts.$CID"
            if [[ -s $c/agree ]]; then
                agreed=0
                { echo "=== disagreement: SEED=$SEED ONLY=$ROUND, case $c: $(cat "$c/desc")"; cat "$c/agree"; } >"$R_DIR/diff.$CID.agree"
            fi
        fi
        for f in "$c/cap.A"/*.rc; do [[ -e $f ]] && { f=${f##*-}; echo "cmd ${f%.rc}"; }; done >>"$R_DIR/counts.$CID"
        if ((ok)); then
            echo "case $1 same" >>"$R_DIR/counts.$CID"
            [[ ${KEEP:-0} == 1 || $agreed == 0 ]] || rm -rf "$c"
        else
            echo "case $1 DIFF" >>"$R_DIR/counts.$CID"
            report "$1" "$c" >"$R_DIR/diff.$CID"
        fi
    ) &
    while (($(jobs -rp | wc -l) >= 12)); do wait -n; done
}
# The new build's plan and remove against its own zurinstall (AGREE is set on the new side only).
# What they say goes to the case's folder, outside what the sides compare; each check is counted
# in agree.checks, and each disagreement written to agree.
plan_first() { # ARGUMENTS...
    [[ -n $AGREE ]] || return 0
    PLAN_RC=0
    timeout -k 5 60 "$Z" plan "${@:1:7}" >"$AGREE.plan" 2>&1 </dev/null || PLAN_RC=$?
}
plan_agrees() { # after the install that plan_first foresaw
    [[ -n $AGREE ]] || return 0
    INSTALL_RC=$(cat "$CAP/$(printf '%02d' "$XN")-install.rc")
    if (((PLAN_RC == 0) == (INSTALL_RC == 0))); then echo "agree plan same" >>"$AGREE.checks"; return 0; fi
    echo "agree plan DIFF" >>"$AGREE.checks"
    { echo "--- plan exits $PLAN_RC, zurinstall $INSTALL_RC; plan said:"; head -40 "$AGREE.plan"; } >>"$AGREE"
}
remove_later() { # FORCE ARGUMENTS...: after the last install, if it exited 0
    [[ -n $AGREE && $INSTALL_RC == 0 ]] || return 0
    [[ -n $1 ]] && : >"$AGREE.force"
    shift
    printf '%s\0' "${@:1:7}" >"$AGREE.args"
}
check_remove() { # CASE
    local c=$1 args=() force=() ext=(vpa pak vst component dpm) i d left="" rc=0
    mapfile -d '' -t args <"$c/agree.args"
    [[ -f $c/agree.force ]] && force=(--force)
    (cd "$c/B" && timeout -k 5 60 "$NEW_Z" remove "${force[@]}" "${args[@]}" >"$c/agree.remove" 2>&1 </dev/null) || rc=$?
    for i in 0 1 2 3 4; do
        d=${args[2 + i]}${args[1]}.${ext[i]}
        [[ $d == /* ]] || d=$c/B/$d
        [[ -e $d || -L $d ]] && left+=" $d"
    done
    if ((rc == 0)) && [[ -z $left ]]; then echo "agree remove same" >>"$c/agree.checks"; return 0; fi
    echo "agree remove DIFF" >>"$c/agree.checks"
    { echo "--- remove ${force[*]} exits $rc, leaves:${left:- nothing}; it said:"; head -40 "$c/agree.remove"; } >>"$c/agree"
}
report() { # KIND CASE
    echo "=== difference: SEED=$SEED ONLY=$ROUND, case $2 ($1): $(cat "$2/desc")"
    local f b
    for f in "$2/cap.A"/* "$2/cap.B"/*; do
        b=${f##*/}
        [[ -e $2/cap.A/$b && -e $2/cap.B/$b ]] || { echo "--- only on one side: $f"; continue; }
        [[ $f == "$2/cap.B/"* ]] && continue
        cmp -s "$2/cap.A/$b" "$2/cap.B/$b" || diff -u --label "old $b" --label "new $b" <(cat -v "$2/cap.A/$b") <(cat -v "$2/cap.B/$b") | head -40
    done
    [[ -s $2/bytes ]] && { echo "--- trees differ in bytes:"; head -20 "$2/bytes"; }
    for f in "$2/harness.A" "$2/harness.B"; do [[ -s $f ]] && { echo "--- harness said ($f):"; head -10 "$f"; }; done
}

# ---------------------------------------------------------------------------------------------
# Setups and bodies. They read the variables the round set before calling case_, and draw no
# random numbers, so both sides do exactly the same.
copy_in() { local f; for f in "${IN[@]}"; do cp -a "$f" .; done; }
no_setup() { :; }

body_pack() { x "$PK_KIND" "$Z" "${PK_ARGS[@]}"; }
body_pack_twice() { x "$PK_KIND" "$Z" "${PK_ARGS[@]}"; x "$PK_KIND" "$Z" "${PK_ARGS[@]}"; }
body_usage() { local a; for a in "${USAGE[@]}"; do eval "x usage $a"; done; }

body_read() {
    x list "$Z" list "$ARC"
    x list "$Z" list -l "$ARC"
    x check "$Z" check "$ARC"
    x extract "$Z" extract "$ARC" fresh
    x compare "$Z" compare "$ARC" fresh
}
setup_obstacle() { copy_in; mkdir -p over; eval "$OBSTACLE"; }
body_obstacle() { x extract "$Z" extract "$ARC" over; x compare "$Z" compare "$ARC" "$PWD/over"; }
setup_compare() { copy_in; eval "$CHANGE"; }
body_compare() { x compare "$Z" compare "$ARC" tree; x compare "$Z" compare "$PWD/$ARC" "$PWD/tree/"; }

setup_install() {
    copy_in
    mkdir -p inst
    cp -p "$PRODUCT" "inst/$ARCNAME"
    mkdir -p disk/Library/Zur/Plug-Ins "disk/Library/Zur/Shared Data" disk/Library/Plug-Ins/VST \
        disk/Library/Plug-Ins/Components disk/Library/Plug-Ins/DPM
    [[ -n ${PRODUCT2:-} ]] && cp -p "$PRODUCT2" inst/second
    eval "$INST_SETUP"
}
body_install() {
    local arc=inst/$ARCNAME
    [[ $ABS == 1 ]] && arc=$PWD/$arc
    local p=disk/Library
    [[ $ABS == 1 ]] && p=$PWD/disk/Library
    local pre=("$p/Zur/Plug-Ins/" "$p/Zur/Shared Data/" "$p/Plug-Ins/VST/" "$p/Plug-Ins/Components/" "$p/Plug-Ins/DPM/")
    [[ -n $PREFIX_AS_FILE ]] && pre[$PREFIX_AS_FILE]=$p/afile/
    eval "$INST_ARGS"
    plan_first "${ARGS[@]}"
    x install "$I" "${ARGS[@]}"
    plan_agrees
    xlog "${pre[0]}$BASE.log"
    x verify "$Z" verify "${ARGS[@]:0:7}"
    if [[ -n ${PRODUCT2:-} ]]; then
        cp inst/second "inst/$ARCNAME"
        plan_first "${ARGS[@]}"
        x install "$I" "${ARGS[@]}"
        plan_agrees
        xlog "${pre[0]}$BASE.log"
        x verify "$Z" verify "${ARGS[@]:0:7}"
    fi
    eval "$AFTER"
    [[ -n $AFTER ]] && x verify "$Z" verify "${ARGS[@]:0:7}"
    remove_later "$AFTER" "${ARGS[@]}"
    return 0
}

# ---------------------------------------------------------------------------------------------
round() { # N
    ROUND=$1 R_DIR=$W/r$(printf '%03d' "$1") CID=0
    seed_round "$SEED" "$1"
    local src=$R_DIR/src in=$R_DIR/in
    mkdir -p "$src" "$in"
    : >"$R_DIR/counts.0"

    if (($1 == 0)); then
        # The command lines themselves, once a run: help, versions, usage errors.
        USAGE=('"$Z"' '"$Z" --version' '"$Z" --help' '"$Z" help' '"$Z" bogus' '"$Z" --bogus' '"$Z" list'
            '"$Z" list -x a' '"$Z" list - ' '"$Z" create - .' '"$Z" create a ""' '"$Z" extract a ""'
            '"$Z" compare a ""' '"$Z" check missing' '"$Z" list missing' '"$Z" extract missing d'
            '"$Z" compare missing d' '"$Z" verify missing B a b c d e' '"$Z" verify a b c'
            '"$Z" list .' '"$Z" check .' '"$I"' '"$I" --help' '"$I" -h' '"$I" --version' '"$I" -x'
            '"$I" a b c d e f' '"$I" a b c d e f g' '"$I" shortp B a/ b/ c/ d/ e/ extra')
        local c
        for c in create bundle list check extract compare verify help; do
            USAGE+=("\"\$Z\" help $c" "\"\$Z\" $c --help" "\"\$Z\" $c --bogus")
        done
        case_ usage no_setup body_usage "the command lines"
    fi

    # --- the trees
    local t
    gen_nonempty "$src/plain" 0
    gen_nonempty "$src/links" 1
    local note=""
    for t in vpa vst component dpm; do rnd 40; gen_nonempty "$src/$t" $((R == 0)); ((R == 0)) && note+=" [$t with links]"; done
    make_file "$src/data.pak"
    # The second version of the product keeps most files, so that an upgrade takes them over.
    for t in vpa vst component dpm; do
        rnd 4
        if ((R == 0)); then gen_nonempty "$src/$t.2" 0; continue; fi
        cp -a "$src/$t" "$src/$t.2"
        paths_of "$src/$t.2" files -type f
        rnd 3
        if ((${#files[@]})); then
            pick "${files[@]}"
            case $R in
            0) echo changed >>"$src/$t.2/$P1" ;;
            1) rm -f -- "$src/$t.2/$P1" ;;
            2) make_file "$src/$t.2/$P1" ;;
            esac
        fi
        make_file "$src/$t.2/added"
    done
    rnd 2
    if ((R)); then cp "$src/data.pak" "$src/data2.pak"; else make_file "$src/data2.pak"; fi
    pick Example Product "Ex ample" Prodükt
    local base=$P1
    # An empty bundle folder, sometimes, which bundle refuses.
    rnd 25; ((R == 0)) && { pick vpa vst component dpm; rm -rf "${src:?}/$P1"; mkdir "$src/$P1"; note+=" [$P1 empty]"; }

    # --- packing, by both tools from the same trees
    local l
    for t in plain links; do
        for l in "" -L; do
            IN=("$src/$t")
            PK_KIND=create PK_ARGS=(create $l out.pak "$t")
            case_ pack copy_in body_pack "create $l $t"
        done
        IN=("$src/$t") PK_KIND=create PK_ARGS=(create "$t/inner.pak" "$t")
        case_ pack copy_in body_pack_twice "create inside DIR, twice"
    done
    for l in "" -L; do
        IN=("$src/vpa" "$src/vst" "$src/component" "$src/dpm" "$src/data.pak")
        PK_KIND=bundle PK_ARGS=(bundle $l Example "$base" --vpa vpa --pak data.pak --vst vst --component component --dpm dpm)
        case_ pack copy_in body_pack "bundle $l"
    done

    # --- the archives the other cases read, made by the old zurpak
    "$OLD_Z" create "$in/plain.pak" "$src/plain" >/dev/null 2>&1
    "$OLD_Z" create -L "$in/links.pak" "$src/links" >/dev/null 2>&1
    local items=$in/items items2=$in/items2
    mkdir -p "$items" "$items2"
    for t in vpa vst component dpm; do
        "$OLD_Z" create -L "$items/$base.$t.pak" "$src/$t" >/dev/null 2>&1
        "$OLD_Z" create "$items2/$base.$t.pak" "$src/$t.2" >/dev/null 2>&1
    done
    cp "$src/data.pak" "$items/$base.pak"
    cp "$src/data2.pak" "$items2/$base.pak"
    "$OLD_Z" create "$in/product" "$items" >/dev/null 2>&1
    "$OLD_Z" create "$in/product2" "$items2" >/dev/null 2>&1
    "$OLD_Z" bundle -L "$in/bundled" "$base" --vpa "$src/vpa" --pak "$src/data.pak" --vst "$src/vst" \
        --component "$src/component" --dpm "$src/dpm" >/dev/null 2>&1
    for t in plain.pak links.pak product; do [[ -f $in/$t ]] && "$OLD_Z" extract "$in/$t" "$in/$t.ext" >/dev/null 2>&1; done

    # --- damaged copies
    local arcs=() k a
    for t in plain.pak links.pak product; do [[ -f $in/$t ]] && arcs+=("$in/$t"); done
    local kinds=(trunc flip flip count version dup dotdot emptyname dotname offset)
    for ((k = 0; k < 14; k++)); do
        pick "${arcs[@]}"; a=$P1
        if [[ $a == */product ]]; then damage "$a" "$in/dmg$k" "${kinds[@]}" nested nested nested
        else damage "$a" "$in/dmg$k" "${kinds[@]}"; fi
        echo "${a##*/} damaged: $DAMAGED" >"$in/dmg$k.desc"
        ln -s "${a##*/}.ext" "$in/dmg$k.ext"
    done

    # --- reading: list, check, extract, compare on every archive
    local names
    for a in "${arcs[@]}" $(for ((k = 0; k < 14; k++)); do echo "$in/dmg$k"; done); do
        IN=("$a") ARC=${a##*/}
        case_ read copy_in body_read "read $ARC $(cat "$a.desc" 2>/dev/null)"
        # extraction over obstacles: a file where a folder must be, a link, a file in the way
        names=()
        [[ -d $a.ext ]] && paths_of "$a.ext/" names
        if ((${#names[@]})); then
            pick "${names[@]}"; OBST_TARGET=$P1
            pick 'mkdir -p "over/$(dirname -- "$OBST_TARGET")"; echo x >"over/$OBST_TARGET"' \
                'mkdir -p "over/$(dirname -- "$OBST_TARGET")"; ln -s ../../elsewhere "over/$OBST_TARGET"' \
                'mkdir -p "over/$OBST_TARGET/deeper"' \
                'ln -s . over/loop; mkdir -p "over/$(dirname -- "$OBST_TARGET")"; : >"over/$OBST_TARGET.extra"'
            OBSTACLE=$P1
            case_ extract setup_obstacle body_obstacle "extract $ARC over an obstacle: $OBSTACLE ($OBST_TARGET)"
        fi
    done

    # --- compare against changed trees
    paths_of "$in/plain.pak.ext" files -type f
    paths_of "$in/plain.pak.ext" dirs -type d
    for ((k = 0; k < 5; k++)); do
        IN=("$in/plain.pak") ARC=plain.pak
        local change='cp -a "$CH_SRC" tree'
        pick flip append cut remove extra file2dir dir2file link fifo none; CH_KIND=$P1
        CH_F=${files[0]:-} CH_D=${dirs[0]:-} CH_SRC=$in/plain.pak.ext
        ((${#files[@]})) && { pick "${files[@]}"; CH_F=$P1; }
        ((${#dirs[@]})) && { pick "${dirs[@]}"; CH_D=$P1; }
        rnd 1000; CH_R=$R
        [[ -z $CH_F ]] && CH_KIND=extra
        case $CH_KIND in
        flip) change+='; [[ -s "tree/$CH_F" ]] && printf Z | dd of="tree/$CH_F" bs=1 seek=$((CH_R % $(stat -c %s "tree/$CH_F"))) conv=notrunc status=none' ;;
        append) change+='; echo more >>"tree/$CH_F"' ;;
        cut) change+='; truncate -s -1 "tree/$CH_F" 2>/dev/null || :' ;;
        remove) change+='; rm "tree/$CH_F"' ;;
        extra) change+='; echo stray >"tree/${CH_D:+$CH_D/}Stray $CH_R"; mkdir "tree/${CH_D:+$CH_D/}Extra dir"' ;;
        file2dir) change+='; rm "tree/$CH_F"; mkdir -p "tree/$CH_F/in"' ;;
        dir2file) [[ -n $CH_D ]] && change+='; rm -rf "tree/$CH_D"; echo f >"tree/$CH_D"' ;;
        link) change+='; rm "tree/$CH_F"; ln -s "$(basename -- "$CH_F")x" "tree/$CH_F"' ;;
        fifo) change+='; rm "tree/$CH_F"; mkfifo "tree/$CH_F"' ;;
        esac
        CHANGE=$change
        case_ compare setup_compare body_compare "compare a changed tree: $CH_KIND ($CH_F) ($CH_D) $CH_R"
    done

    # --- installations
    for ((k = 0; k < 10; k++)); do
        IN=("$in/product") PRODUCT=product PRODUCT2="" ARCNAME=Example BASE=$base INST_SETUP=":" PREFIX_AS_FILE=""
        INST_ARGS='ARGS=("$arc" "$BASE" "${pre[@]}")' AFTER=""
        local what="install$note"
        rnd 2; ((R)) && [[ -f $in/bundled ]] && IN=("$in/bundled") PRODUCT=bundled what+=" (bundled)"
        rnd 2; ABS=$R
        pick good good missing nested cut upgrade upgrade reinstall upgrade-damaged prefix-file no-dest immutable staging-file \
            staging-left log-dir log-link log-hardlink others-write others-own eight-args short-name long-name \
            dest-link fewer-args
        what+=" $P1"
        case $P1 in
        missing) pick vpa pak vst component dpm
            [[ -f $items/$base.$P1.pak ]] || P1=pak
            rm -rf "$in/items.m$k"; cp -a "$items" "$in/items.m$k"
            if [[ $P1 == pak ]]; then rm "$in/items.m$k/$base.pak"; else rm "$in/items.m$k/$base.$P1.pak"; fi
            "$OLD_Z" create "$in/product.m$k" "$in/items.m$k" >/dev/null 2>&1
            IN=("$in/product.m$k") PRODUCT=product.m$k what+=" $P1" ;;
        nested) rm -rf "$in/items.n$k"; cp -a "$items" "$in/items.n$k"
            local have=()
            for t in vpa vst component dpm; do [[ -f $items/$base.$t.pak ]] && have+=("$t"); done
            pick "${have[@]:-vpa}"; local it=$in/items.n$k/$base.$P1.pak; what+=" $P1"
            [[ -f $it ]] || cp "$src/data.pak" "$it"
            damage "$it" "$it.new" trunc flip count dup dotdot offset && mv "$it.new" "$it"
            "$OLD_Z" create "$in/product.n$k" "$in/items.n$k" >/dev/null 2>&1
            IN=("$in/product.n$k") PRODUCT=product.n$k what+=" $DAMAGED" ;;
        cut) damage "$in/product" "$in/product.c$k" trunc
            IN=("$in/product.c$k") PRODUCT=product.c$k what+=" $DAMAGED" ;;
        upgrade) IN+=("$in/product2") PRODUCT2=product2 ;;
        reinstall) IN+=("$in/product") PRODUCT2=product ;;
        upgrade-damaged) damage "$in/product2" "$in/product2.d$k" nested trunc
            IN+=("$in/product2.d$k") PRODUCT2=product2.d$k what+=" $DAMAGED" ;;
        prefix-file) rnd 5; PREFIX_AS_FILE=$R INST_SETUP="echo file >disk/Library/afile" what+=" $R" ;;
        no-dest) pick Zur/Plug-Ins "Zur/Shared Data" Plug-Ins/VST Plug-Ins/Components Plug-Ins/DPM
            INST_DIR=disk/Library/$P1 INST_SETUP='rmdir "$INST_DIR"' what+=" $P1" ;;
        immutable) pick "Zur/Shared Data" Plug-Ins/VST Plug-Ins/Components Plug-Ins/DPM inst
            INST_DIR=$P1
            [[ $P1 == inst ]] || INST_DIR=disk/Library/$P1
            INST_SETUP='chattr +i "$INST_DIR" && echo "$PWD/$INST_DIR" >>../immutable'
            what+=" $P1" ;;
        staging-file) INST_SETUP='echo x >"inst/$BASE Temporary"' ;;
        staging-left) INST_SETUP='mkdir -p "inst/$BASE Temporary/$BASE.vst/old"; echo x >"inst/$BASE Temporary/junk"' ;;
        log-dir) INST_SETUP='mkdir "disk/Library/Zur/Plug-Ins/$BASE.log"' ;;
        log-link) INST_SETUP='echo victim >disk/victim; ln -s ../../../victim "disk/Library/Zur/Plug-Ins/$BASE.log"' ;;
        log-hardlink) INST_SETUP='echo old log >disk/other; ln disk/other "disk/Library/Zur/Plug-Ins/$BASE.log"' ;;
        others-write) INST_SETUP='chmod o+w inst/Example' ;;
        others-own) INST_SETUP='chown nobody inst/Example' ;;
        eight-args) INST_ARGS='ARGS=("$arc" "$BASE" "${pre[0]}" $p/Zur/Shared Data/ "${pre[@]:2}")' ;;
        fewer-args) INST_ARGS='ARGS=("$arc" "$BASE" "${pre[@]:0:4}")' ;;
        short-name) ARCNAME=Ex ;;
        long-name) ARCNAME=MyProduct ;;
        dest-link) INST_SETUP='mkdir -p disk/elsewhere; ln -s ../../../elsewhere "disk/Library/Plug-Ins/VST/$BASE.vst"' ;;
        esac
        # Sometimes change what was installed, and verify again.
        rnd 3
        ((R == 0)) && AFTER='f=$(cd "${pre[2]}" && find "$BASE.vst" -type f 2>/dev/null | sort | head -1); [[ -n $f ]] && echo changed >>"${pre[2]}$f"'
        case_ install setup_install body_install "$what (absolute paths: $ABS)"
    done
    wait
}

# ---------------------------------------------------------------------------------------------
rounds=()
if [[ -n ${ONLY:-} ]]; then rounds=("$ONLY"); else for ((r = 0; r < ROUNDS; r++)); do rounds+=("$r"); done; fi
for r in "${rounds[@]}"; do
    round "$r" >"$W/round.$r.log" 2>&1 &
    while (($(jobs -rp | wc -l) >= JOBS)); do wait -n; done
done
wait

# ---------------------------------------------------------------------------------------------
elapsed=$((SECONDS - START))
cat "$W"/r*/counts.* 2>/dev/null >"$W/counts"
echo "side-by-side: ${#rounds[@]} rounds in ${elapsed} s (SEED=$SEED)"
echo "cases compared (each: status, stdout, stderr, logs and the tree left):"
awk '$1 == "case" { n[$2]++; if ($3 == "DIFF") d[$2]++ } END { for (k in n) printf "  %-8s %6d cases, %d differing\n", k, n[k], d[k] }' "$W/counts" | sort
echo "the new build's plan and remove checked against its zurinstall:"
awk '$1 == "agree" { n[$2]++; if ($3 == "DIFF") d[$2]++ } END { for (k in n) printf "  %-8s %6d checks, %d disagreeing\n", k, n[k], d[k] }' "$W/counts" | sort
echo "commands compared, by kind:"
awk '$1 == "cmd" { n[$2]++ } END { for (k in n) printf "  %-8s %6d\n", k, n[k] }' "$W/counts" | sort
harness=$(cat "$W"/round.*.log 2>/dev/null)
[[ -n $harness ]] && { echo "the harness itself said:"; echo "$harness" | head -20; }
diffs=$(ls "$W"/r*/diff.* 2>/dev/null | wc -l)
if ((diffs)); then
    echo "DIFFERENCES: $diffs case(s); the first ones:"
    cat "$W"/r*/diff.* | head -200
    echo "side-by-side: $diffs difference(s); everything is in $W"
    exit 1
fi
echo "side-by-side: no difference"
[[ ${KEEP:-0} == 1 ]] && echo "kept: $W" || rm -rf "$W"
exit 0
