#!/usr/bin/env bash
# Runs the libFuzzer targets that the `fuzz` preset builds (build/fuzz/fuzz/fuzz_<target>).
#
#   tools/fuzz.sh TARGET [SECONDS]   a long run on all cores (default one hour); new corpus
#                                    entries and findings go to a work directory outside the
#                                    repository: $FUZZ_WORK, else build/fuzz-work/TARGET.
#                                    $FUZZ_JOBS sets the number of workers (default: nproc),
#                                    $FUZZ_BIN the folder of the programs.
#   tools/fuzz.sh --check [TARGET...]  for CI: replays each target's corpus and regression
#                                    inputs, then fuzzes it for $FUZZ_CHECK_SECONDS (30);
#                                    fails on any finding.
#
# Targets: http_request json_request base64 pkcs12 pdf_signer audit_prune
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=${FUZZ_BIN:-$here/build/fuzz/fuzz}
targets=(http_request json_request base64 pkcs12 pdf_signer audit_prune)

symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
[[ -x $symbolizer ]] && export ASAN_SYMBOLIZER_PATH=$symbolizer
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The audit target writes and syncs a file with every input; memory-backed, that costs nothing.
if [[ -z ${TMPDIR:-} && -d /dev/shm && -w /dev/shm ]]; then
    export TMPDIR=/dev/shm
fi

# Each target's input bound and dictionary. The HTTP inputs reach past 64 KiB so that a single
# header or trailer field can outgrow what the parser's field store holds, at full length from
# the start.
flags_of() {
    local common=(-timeout=20 -rss_limit_mb=2048)
    case $1 in
        http_request) echo "${common[*]} -max_len=139264 -len_control=0 -use_value_profile=1 -dict=$here/fuzz/dict/http.dict" ;;
        json_request) echo "${common[*]} -max_len=16384 -dict=$here/fuzz/dict/json.dict" ;;
        base64) echo "${common[*]} -max_len=4096" ;;
        pkcs12) echo "${common[*]} -max_len=16384" ;;
        pdf_signer) echo "${common[*]} -max_len=65536 -dict=$here/fuzz/dict/pdf.dict" ;;
        audit_prune) echo "${common[*]} -max_len=16384" ;;
    esac
}

require_target() {
    if [[ " ${targets[*]} " != *" $1 "* ]]; then
        echo "unknown target: $1 (one of: ${targets[*]})" >&2
        exit 2
    fi
}

seed_dirs() {
    local dirs=("$here/fuzz/corpus/$1")
    [[ -d $here/fuzz/regressions/$1 ]] && dirs+=("$here/fuzz/regressions/$1")
    echo "${dirs[*]}"
}

# Relative paths in the seeds (the JSON requests' certificate file) are from the top.
cd "$here"

check() {
    local target=$1 work
    require_target "$target"
    local -a flags seeds
    read -ra flags <<<"$(flags_of "$target")"
    read -ra seeds <<<"$(seed_dirs "$target")"
    work=$(mktemp -d "${TMPDIR:-/tmp}/orv-fuzz-$target.XXXXXX")
    echo "== fuzz_$target: replaying ${seeds[*]}"
    if ! "$bin/fuzz_$target" "${flags[@]}" -runs=0 -artifact_prefix="$work/" "${seeds[@]}"; then
        echo "fuzz_$target fails on a seed or regression input" >&2
        return 1
    fi
    echo "== fuzz_$target: fuzzing for ${FUZZ_CHECK_SECONDS:-30} s"
    if ! "$bin/fuzz_$target" "${flags[@]}" -max_total_time="${FUZZ_CHECK_SECONDS:-30}" \
        -print_final_stats=1 -artifact_prefix="$work/" "$work" "${seeds[@]}" >"$work/log" 2>&1; then
        cat "$work/log" >&2
        echo "fuzz_$target found a fault; the input is kept in $work" >&2
        return 1
    fi
    grep -E 'INITED|DONE|stat::' "$work/log"
    rm -rf "$work"
}

if [[ ${1:-} == --check ]]; then
    shift
    # Every target runs, so that one finding does not hide another.
    status=0
    for target in "${@:-${targets[@]}}"; do
        check "$target" || status=1
    done
    exit $status
fi

target=${1:?usage: tools/fuzz.sh TARGET [SECONDS] | tools/fuzz.sh --check [TARGET...]}
require_target "$target"
seconds=${2:-3600}
read -ra flags <<<"$(flags_of "$target")"
read -ra seeds <<<"$(seed_dirs "$target")"
work=${FUZZ_WORK:-$here/build/fuzz-work/$target}
mkdir -p "$work/corpus" "$work/findings"
echo "fuzz_$target for $seconds s with ${FUZZ_JOBS:-$(nproc)} workers; corpus and findings in $work"
exec "$bin/fuzz_$target" "${flags[@]}" -fork="${FUZZ_JOBS:-$(nproc)}" -ignore_crashes=1 \
    -max_total_time="$seconds" -artifact_prefix="$work/findings/" "$work/corpus" "${seeds[@]}"
