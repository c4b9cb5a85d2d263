#!/usr/bin/env bash
# Whole-run benchmarks of qelvar-cut against the codec limit and its peers.
#
# usage: tests/bench/run.sh [W1] [W2] [W3] [W4] [W5] [W6] [W7]    (default: W1 to W5)
#
# Environment (all optional):
#   QELVAR_BENCH_DIR   cache for the corpus, reference pixels and outputs (/tmp/qelvar-bench)
#   QELVAR_CUT         the program to measure (build/cli/qelvar-cut of this checkout)
#   QELVAR_CUT_BEFORE  optionally an earlier build, measured beside it as "before"
#   QELVAR_BENCH_RUNS  counted runs per command (5; hyperfine adds one warm-up run)
#   QELVAR_BENCH_PEERS 0 to leave out Pillow and ImageMagick
#   QELVAR_BENCH_MATERIAL  make_corpus.sh and limit/ (../shared/bench beside the checkout)
#   PYTHON, MAGICK     the Python with Pillow (/usr/bin/python3) and ImageMagick's convert
#
# Needs: hyperfine, /usr/bin/time (package time), djpeg/cjpeg/jpegtran/rdjpgcom (libjpeg-turbo-progs),
# libpng-dev and a C compiler, python3-pil, python3-numpy, imagemagick.
# Prints, for every workload, each command's median, its ratio to the codec limit with the
# same number of cores, the cores it kept busy, and its peak resident memory.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/settings.sh"
need_tools run.sh hyperfine djpeg cjpeg jpegtran cc
WORKLOADS=("$@")
((${#WORKLOADS[@]})) || WORKLOADS=(W1 W2 W3 W4 W5)

CORPUS=$BENCH/corpus
RESULTS=$BENCH/results
mkdir -p "$BENCH" "$RESULTS"

# --- inputs, made once -------------------------------------------------------------------
if [[ ! -f $CORPUS/SHA256SUMS ]]; then
    echo "Making the corpus in $CORPUS (a few minutes, about 2.5 GB of memory)..."
    sh "$MATERIAL/make_corpus.sh" "$CORPUS" "$CORES"
fi
A=("$CORPUS"/a/*.jpg)
B=("$CORPUS"/b/*.png)
C=("$CORPUS"/c/*.jpg)

# The 12000x9000 pictures exceed the kit's pixel cap; W4 times the same photos cut down to
# 9000x9000 (lossless crop), which fit.
mkdir -p "$BENCH/c9"
for f in "${C[@]}"; do
    out=$BENCH/c9/$(basename "$f")
    [[ -f $out ]] || jpegtran -crop 9000x9000+0+0 -copy none -outfile "$out" "$f"
done
C9=("$BENCH"/c9/*.jpg)

# The pixels each JPEG job writes, as PPM, for the limit's encoder.
ppm_of() {  # ppm_of DIR FILE...: the decoded pictures
    local dir=$1 f
    shift
    mkdir -p "$dir"
    for f in "$@"; do
        local s
        s=$(basename "$f" .jpg)
        [[ -f $dir/$s.ppm ]] || djpeg -outfile "$dir/$s.ppm" "$f"
    done
}
ppm_of "$BENCH/ppm/a" "${A[@]}"
ppm_of "$BENCH/ppm/c9" "${C9[@]}"
if [[ ! -f $BENCH/ppm/a1080/.done ]]; then  # W3 writes the shrunk pictures
    mkdir -p "$BENCH/ppm/a1080"
    "$PYTHON" - "$BENCH/ppm/a1080" "${A[@]}" <<'EOF'
import os, sys
from PIL import Image
out = sys.argv[1]
for f in sys.argv[2:]:
    im = Image.open(f)
    w = 1080
    im.resize((w, int(w * (im.height / im.width))), Image.BOX).save(
        os.path.join(out, os.path.splitext(os.path.basename(f))[0] + ".ppm"))
EOF
    touch "$BENCH/ppm/a1080/.done"
fi
[[ -x $BENCH/png_limit ]] || cc -O2 -o "$BENCH/png_limit" "$MATERIAL/limit/png_limit.c" -lpng

# --- one workload ------------------------------------------------------------------------
# Each command is named "LABEL@CORES"; its ratio is taken to the limit with as many cores.
# Before each run its own output folder (if any) is emptied and earlier writes are flushed.
NAMES=()
COMMANDS=()
OUTDIRS=()
add() { NAMES+=("$1"); COMMANDS+=("$2"); OUTDIRS+=("${3:-}"); }

run_workload() {  # run_workload NAME LIMIT1 LIMITN CUT-ARGS PILLOW-ARGS MAGICK-ARGS EXT FILE...
    local w=$1 limit1=$2 limitn=$3 cutArgs=$4 pillowArgs=$5 magickArgs=$6 ext=$7
    shift 7
    local files=("$@") out=$BENCH/out/$w
    NAMES=()
    COMMANDS=()
    OUTDIRS=()
    add "limit@1" "$limit1"
    add "limit@$CORES" "$limitn"
    add "qelvar-cut -j 1@1" "$CUT -j 1 $cutArgs -o $out/j1 ${files[*]} >/dev/null" "$out/j1"
    add "qelvar-cut -j $CORES@$CORES" "$CUT -j $CORES $cutArgs -o $out/jn ${files[*]} >/dev/null" "$out/jn"
    if [[ -n $BEFORE ]]; then
        add "before -j 1@1" "$BEFORE -j 1 $cutArgs -o $out/b1 ${files[*]} >/dev/null" "$out/b1"
        add "before -j $CORES@$CORES" "$BEFORE -j $CORES $cutArgs -o $out/bn ${files[*]} >/dev/null" "$out/bn"
    fi
    if [[ $PEERS != 0 ]]; then
        add "Pillow@1" "$PYTHON $HERE/peer_pillow.py --jobs 1 $pillowArgs --out $out/pil1 ${files[*]}" "$out/pil1"
        add "Pillow@$CORES" "$PYTHON $HERE/peer_pillow.py --jobs $CORES $pillowArgs --out $out/piln ${files[*]}" "$out/piln"
        add "ImageMagick@1" "MAGICK=$MAGICK $HERE/peer_magick.sh 1 $out/im1 $ext '$magickArgs' ${files[*]}" "$out/im1"
        add "ImageMagick@$CORES" "MAGICK=$MAGICK $HERE/peer_magick.sh $CORES $out/imn $ext '$magickArgs' ${files[*]}" "$out/imn"
    fi

    echo "== $w: ${#files[@]} pictures, $RUNS runs per command" >&2
    local args=() i
    for i in "${!NAMES[@]}"; do
        args+=(--prepare "sync${OUTDIRS[$i]:+; find ${OUTDIRS[$i]} -type f -delete}")
    done
    for i in "${!NAMES[@]}"; do args+=(-n "${NAMES[$i]}" "${COMMANDS[$i]}"); done
    rm -rf "$out"
    mkdir -p "$out"/{j1,jn,b1,bn,pil1,piln,im1,imn}
    hyperfine --style basic --warmup 1 --runs "$RUNS" --export-json "$RESULTS/$w.json" "${args[@]}" >&2

    # One thread and all cores must write the very same files (the last
    # timed runs' outputs).
    if [[ -z $(ls -A "$out/j1") ]]; then
        echo "NONE WRITTEN" >"$RESULTS/$w.identical"
    elif diff -r "$out/j1" "$out/jn" >/dev/null; then
        echo "same ($(ls "$out/j1" | wc -l) files)" >"$RESULTS/$w.identical"
    else
        echo "DIFFERENT" >"$RESULTS/$w.identical"
    fi
    # Peak memory: one more run of each command under GNU time (the largest
    # single process: for the limit and the peers, one picture's process).
    : >"$RESULTS/$w.mem"
    for i in "${!NAMES[@]}"; do
        find "$out" -type f -delete
        local kib
        kib=$(/usr/bin/time -f '%M' sh -c "${COMMANDS[$i]}" 2>&1 >/dev/null | tail -n 1)
        printf '%s\t%s\n' "${NAMES[$i]}" "$kib" >>"$RESULTS/$w.mem"
    done
    "$PYTHON" "$HERE/report.py" "$w" "$RESULTS/$w.json" "$RESULTS/$w.mem" "$RESULTS/$w.identical"
}

# Peak memory of 9000x9000 pictures cut into 20 bands, and the 12000x9000 ones refused.
memory_figures() {
    local out=$BENCH/out/mem decoded=$((9000 * 9000 * 3))
    echo
    echo "Peak memory, 20 bands JPEG q90; one 9000x9000 picture decoded at 24 bits is $((decoded / 1048576)) MiB"
    echo
    echo "| run | exit | peak MiB | × one decoded picture | first line |"
    echo "|---|---:|---:|---:|---|"
    measure() {  # measure LABEL JOBS FILE...
        local label=$1 jobs=$2
        shift 2
        rm -rf "$out"
        local code=0
        /usr/bin/time -f '%M' -o "$RESULTS/mem.kib" "$CUT" -j "$jobs" -n 19 -f jpg -q 90 -o "$out" "$@" \
            >"$RESULTS/mem.out" 2>&1 || code=$?
        awk -v label="$label" -v code="$code" -v decoded="$decoded" -v first="$(head -n 1 "$RESULTS/mem.out")" \
            '{ printf "| %s | %s | %.0f | %.2f | %s |\n", label, code, $1 / 1024, $1 * 1024 / decoded, first }' \
            <(tail -n 1 "$RESULTS/mem.kib")
    }
    measure "one 9000x9000, -j 1" 1 "${C9[0]}"
    measure "one 9000x9000, -j $CORES" "$CORES" "${C9[0]}"
    measure "two 9000x9000, -j 1" 1 "${C9[@]}"
    measure "two 9000x9000, -j $CORES" "$CORES" "${C9[@]}"
    measure "two 12000x9000 (over the cap), -j $CORES" "$CORES" "${C[@]}"
}

# W6: the W1 photos cut losslessly into 10 bands, against today's re-encoding run
# (W1's) and against jpegtran run once per piece, on one core and on all.
lossless_workload() {
    local out=$BENCH/out/W6 files=("${A[@]}")
    local names=("lossless -j 1" "lossless -j $CORES" "re-encoded -j 1" "re-encoded -j $CORES"
        "jpegtran per piece, 1 at a time" "jpegtran per piece, $CORES at a time")
    local dirs=(l1 ln r1 rn t1 tn)
    local commands=(
        "$CUT -j 1 --lossless -n 9 -f jpg -o $out/l1 ${files[*]} >/dev/null"
        "$CUT -j $CORES --lossless -n 9 -f jpg -o $out/ln ${files[*]} >/dev/null"
        "$CUT -j 1 -n 9 -f jpg -q 90 -o $out/r1 ${files[*]} >/dev/null"
        "$CUT -j $CORES -n 9 -f jpg -q 90 -o $out/rn ${files[*]} >/dev/null"
        "$HERE/peer_jpegtran.sh 1 $out/t1 10 ${files[*]}"
        "$HERE/peer_jpegtran.sh $CORES $out/tn 10 ${files[*]}")
    local args=() i
    rm -rf "$out"
    for i in "${!names[@]}"; do
        mkdir -p "$out/${dirs[$i]}"
        args+=(--prepare "sync; find $out/${dirs[$i]} -type f -delete")
    done
    for i in "${!names[@]}"; do args+=(-n "${names[$i]}" "${commands[$i]}"); done
    echo "== W6: ${#files[@]} pictures, $RUNS runs per command" >&2
    hyperfine --style basic --warmup 1 --runs "$RUNS" --export-json "$RESULTS/W6.json" "${args[@]}" >&2
    # The lossless pieces are jpegtran's, byte for byte apart from the markers
    # each writes first: compare what djpeg makes of them.
    local same=yes f k
    for f in "${files[@]:0:2}"; do
        local b n
        b=$(basename "$f" .jpg)
        n=$(printf '%05d' "$(($(printf '%s
' "${files[@]}" | grep -n -x -F "$f" | cut -d: -f1) - 1))")
        for k in 0 1 9; do
            cmp -s <(djpeg -nosmooth "$out/l1/$n$(printf '%02d' $k).jpg") <(djpeg -nosmooth "$out/t1/${b}_$((k + 1)).jpg") || same=no
        done
    done
    "$PYTHON" - "$RESULTS/W6.json" "$CORES" "$same" "$(diff -rq "$out/l1" "$out/ln" >/dev/null && echo yes || echo no)" <<'EOF2'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
cores = sys.argv[2]
print("\nW6 (medians of %d runs)\n" % len(next(iter(results.values()))["times"]))
print("| cores | lossless s | re-encoded s | jpegtran per piece s | re-encoded / lossless | jpegtran / lossless |")
print("|---:|---:|---:|---:|---:|---:|")
for n, at in (("1", "1 at a time"), (cores, cores + " at a time")):
    l = results["lossless -j " + n]["median"]
    r = results["re-encoded -j " + n]["median"]
    t = results["jpegtran per piece, " + at]["median"]
    print("| %s | %.2f | %.2f | %.2f | %.2f | %.2f |" % (n, l, r, t, r / l, t / l))
print("\nLossless pieces decode as jpegtran's: %s; -j 1 and -j %s wrote the same files: %s" % (sys.argv[3], cores, sys.argv[4]))
EOF2
}

JPEG_LIMIT=$MATERIAL/limit/jpeg_limit.sh
PNG_LIMIT=$MATERIAL/limit/png_limit.sh
for w in "${WORKLOADS[@]}"; do
    case $w in
    W1) run_workload W1 "sh $JPEG_LIMIT $BENCH/ppm/a 1 -- ${A[*]}" "sh $JPEG_LIMIT $BENCH/ppm/a $CORES -- ${A[*]}" \
            "-n 9 -f jpg -q 90" "--pieces 10" "-crop 1x10@ +repage -quality 90" jpg "${A[@]}" ;;
    W2) run_workload W2 "sh $PNG_LIMIT $BENCH/png_limit 1 -- ${B[*]}" "sh $PNG_LIMIT $BENCH/png_limit $CORES -- ${B[*]}" \
            "-n 7 -f png" "--pieces 8 --format png" "-crop 1x8@ +repage" png "${B[@]}" ;;
    W3) run_workload W3 "sh $JPEG_LIMIT $BENCH/ppm/a1080 1 -- ${A[*]}" "sh $JPEG_LIMIT $BENCH/ppm/a1080 $CORES -- ${A[*]}" \
            "--shrink-width 1080 --vertical -n 3 -f jpg -q 90" "--shrink-width 1080 --vertical --pieces 4" \
            "-scale 1080x -crop 4x1@ +repage -quality 90" jpg "${A[@]}" ;;
    W4) run_workload W4 "sh $JPEG_LIMIT $BENCH/ppm/c9 1 -- ${C9[*]}" "sh $JPEG_LIMIT $BENCH/ppm/c9 $CORES -- ${C9[*]}" \
            "-n 19 -f jpg -q 90" "--pieces 20" "-crop 1x20@ +repage -quality 90" jpg "${C9[@]}"
        memory_figures ;;
    W5) bash "$HERE/w5.sh" ;;
    W6) lossless_workload ;;
    W7) bash "$HERE/w7.sh" ;;
    *) echo "run.sh: unknown workload $w (W1 to W7)" >&2; exit 2 ;;
    esac
done
