#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for a while (a benchmark-style job,
# not part of the tests): scripts/fuzz.sh [SECONDS-PER-TARGET] [TARGET...]
# Corpora grow in build-fuzz/corpus/<target>; a crash leaves its input in build-fuzz/crashes/ and
# makes the script exit non-zero. One line per target says how far it got.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-600}
[ $# -gt 0 ] && shift
targets=${*:-multistatus_fuzz xml_dictionary_fuzz line_filter_fuzz http_response_fuzz outside_text_fuzz}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DDIZERUD_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# shellcheck disable=SC2086
cmake --build build-fuzz -j"$(nproc)" --target $targets

mkdir -p build-fuzz/crashes
failed=0
for target in $targets; do
    corpus=build-fuzz/corpus/$target
    mkdir -p "$corpus"
    case "$target" in
        multistatus_fuzz) extra="-max_len=65536 tests/data/scan" ;;
        xml_dictionary_fuzz) extra="-max_len=65536 tests/data/plist" ;;
        line_filter_fuzz) extra="-dict=fuzz/line_filter.dict" ;;
        *) extra="" ;;
    esac
    log=build-fuzz/$target.log
    # shellcheck disable=SC2086
    if "build-fuzz/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix=build-fuzz/crashes/ "$corpus" $extra >"$log" 2>&1; then
        verdict="no crash"
    else
        verdict="FAILED (see $log)"
        failed=1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
    ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1)
    corp=$(grep -o 'corp: [0-9]*' "$log" | tail -1)
    echo "$target: ${seconds} s, ${runs:-?} runs, ${cov:-cov: ?}, ${ft:-ft: ?}, ${corp:-corp: ?}: $verdict"
done
exit $failed
