#!/usr/bin/env bash
# The scripts of scripts/ without running their work:
#   - every executable script answers -h and --help with its usage (exit 0) and refuses an
#     unknown option with its usage (exit 2) before building, installing or starting anything,
#     naming the option also when other arguments follow it: each runs from a copy of scripts/
#     in an empty checkout, which must stay empty;
#   - the benchmarks refuse a count below 1 (rows, cycles, MiB, units, RVI_ROUNDS, RVI_ARRAY) or past
#     its bound by its name, with the usage (exit 2), before building or starting anything;
#   - the checks given a path that names nothing (or a checkout without its documents) fail
#     with one line that names the script, never a traceback;
#   - the benchmarks' CPUs (bench_cpus of scripts/bench-servers) are taken from the CPUs the
#     script may run on, under taskset too, and the RVI_CLIENT_CPUS / RVI_SERVER_CPUS overrides
#     win;
#   - the libpq test of the benchmarks (bench_links_libpq) answers yes on every one of 30 runs
#     on one CPU for a program linked with libpq (the form piped into grep -q failed some of
#     them) and no for ones without; bench_libpq fails a run whose program is linked with libpq but has no
#     PostgreSQL to measure.
# Usage: check_scripts.sh SOURCE_DIR [PROGRAM...]   (PROGRAMs: built programs to test the libpq
# test on besides the system's own, e.g. the fetch benchmark)
set -euo pipefail
src=$1
shift
fail=0
bad() { echo "FAIL: $*"; fail=1; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/rvi-check-scripts.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# --- usage and unknown options, in an empty checkout of scripts/ only
mkdir "$tmp/root"
cp -a "$src/scripts" "$tmp/root/scripts"
before=$(cd "$tmp/root" && find . | sort)
n=0
for s in "$tmp/root/scripts"/*; do
  [[ -f $s && -x $s ]] || continue
  [[ $(head -c 2 "$s") == '#!' ]] || continue
  name=$(basename "$s")
  n=$((n + 1))
  for h in -h --help; do
    rc=0
    (cd "$tmp" && env -u RVI_BUILD timeout 30 "$s" "$h") >"$tmp/out" 2>"$tmp/err" </dev/null || rc=$?
    [[ $rc == 0 ]] || bad "$name $h: exit $rc, not 0: $(head -3 "$tmp/err")"
    grep -q '^usage: scripts/'"$name" "$tmp/out" || bad "$name $h: no usage line on stdout"
    (($(wc -l <"$tmp/out") > 2)) || bad "$name $h: the usage has no description"
  done
  rc=0
  (cd "$tmp" && env -u RVI_BUILD timeout 30 "$s" --no-such-option) >"$tmp/out" 2>"$tmp/err" </dev/null || rc=$?
  [[ $rc == 2 ]] || bad "$name --no-such-option: exit $rc, not 2: $(head -3 "$tmp/err")"
  grep -q '^usage: scripts/'"$name" "$tmp/err" || bad "$name --no-such-option: no usage on stderr"
  rc=0
  (cd "$tmp" && env -u RVI_BUILD timeout 30 "$s" --no-such-option a b) >"$tmp/out" 2>"$tmp/err" </dev/null || rc=$?
  [[ $rc == 2 ]] || bad "$name --no-such-option a b: exit $rc, not 2: $(head -3 "$tmp/err")"
  grep -q "^$name: unknown option: --no-such-option" "$tmp/err" \
    || bad "$name --no-such-option a b: the option is not named: $(head -1 "$tmp/err")"
  after=$(cd "$tmp/root" && find . | sort)
  [[ $after == "$before" ]] || bad "$name: made files in the checkout: $(comm -13 <(echo "$before") <(echo "$after") | head -5)"
  if command -v pgrep >/dev/null && pgrep -f "$tmp/root" >/dev/null; then
    bad "$name: left a process running from the checkout"
  fi
done
((n >= 10)) || bad "only $n scripts found in $src/scripts"

# --- a count below 1 (or past its bound) is refused by name before anything is built or started
for c in "bench-fetch 0|rows" "bench-fetch 00|rows" "bench-insert 0|rows" "bench-insert 10000001|rows" \
  "bench-insert x1|rows" "bench-login 0|cycles" "bench-login 2.5|cycles" "bench-lob 0|MIB" "bench-lob 1025|MIB" \
  "RVI_ROUNDS=0 bench-fetch --smoke|RVI_ROUNDS" "RVI_ROUNDS=0 bench-insert|RVI_ROUNDS" \
  "RVI_ROUNDS=0 bench-login|RVI_ROUNDS" "RVI_ROUNDS=0 bench-lob|RVI_ROUNDS" "RVI_ARRAY=0 bench-fetch 10|RVI_ARRAY" \
  "RVI_ARRAY=0 bench-insert|RVI_ARRAY" "bench-onerow 0|units" "bench-onerow 10000001|units" \
  "RVI_ROUNDS=0 bench-onerow --smoke|RVI_ROUNDS"; do
  IFS='|' read -r call want <<<"$c"
  read -ra argv <<<"$call"
  envs=()
  while [[ ${argv[0]} == *=* ]]; do
    envs+=("${argv[0]}")
    argv=("${argv[@]:1}")
  done
  rc=0
  (cd "$tmp" && env -u RVI_BUILD -u RVI_ROUNDS -u RVI_ARRAY "${envs[@]}" timeout 30 "$tmp/root/scripts/${argv[0]}" \
    "${argv[@]:1}") >"$tmp/out" 2>"$tmp/err" </dev/null || rc=$?
  [[ $rc == 2 ]] || bad "$call: exit $rc, not 2: $(head -3 "$tmp/err")"
  grep -q "^${argv[0]}: $want must be a whole number" "$tmp/err" \
    || bad "$call: the count is not named: $(head -1 "$tmp/err")"
  grep -q '^usage: scripts/'"${argv[0]}" "$tmp/err" || bad "$call: no usage on stderr"
done
after=$(cd "$tmp/root" && find . | sort)
[[ $after == "$before" ]] || bad "a refused count made files in the checkout: $(comm -13 <(echo "$before") <(echo "$after") | head -5)"

# --- a path that names nothing: a one-line message and a failing exit, never a traceback
mkdir "$tmp/empty"
for c in "check-layers /nonexistent" "check-layers $tmp/empty" "check-weak-symbols /nonexistent" \
  "check-local-binding /nonexistent"; do
  read -ra argv <<<"$c"
  rc=0
  (cd "$tmp" && timeout 30 "$src/scripts/${argv[0]}" "${argv[@]:1}") >"$tmp/out" 2>"$tmp/err" </dev/null || rc=$?
  ((rc != 0)) || bad "$c: exit 0"
  lines=$(cat "$tmp/out" "$tmp/err" | wc -l)
  [[ $lines == 1 ]] || bad "$c: $lines lines, not one: $(cat "$tmp/out" "$tmp/err" | head -3)"
  grep -q "^${argv[0]}: " "$tmp/err" || bad "$c: no \"${argv[0]}: \" message on stderr"
  ! grep -q Traceback "$tmp/err" || bad "$c: a traceback"
done

# --- the benchmarks' CPUs
cpus() { # taskset list, environment...: what bench_cpus prints there
  local list=$1
  shift
  env -u RVI_CLIENT_CPUS -u RVI_SERVER_CPUS "$@" \
    taskset -c "$list" bash -c 'set -euo pipefail; source "$1/scripts/bench-servers"; bench_cpus' _ "$src"
}
read -ra allowed <<<"$(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))')"
k=${#allowed[@]}
cases=() # taskset list | expected | why
cases+=("${allowed[k - 1]}|${allowed[k - 1]} ${allowed[k - 1]}|one CPU: clients and servers share it")
if ((k >= 2)); then
  lo=${allowed[0]} hi=${allowed[1]}
  ((k >= 4)) && lo=${allowed[1]} hi=${allowed[k - 2]} # neither the first two nor the last two
  cases+=("$lo,$hi|$lo $hi|two CPUs apart: the two of them, not CPUs 0 and 1")
  cases+=("$lo,$hi|3 $hi|RVI_CLIENT_CPUS=3 wins" "$lo,$hi|$lo 5|RVI_SERVER_CPUS=5 wins")
  list=$(IFS=,; echo "${allowed[*]}")
  cases+=("$list|${allowed[k - 2]} ${allowed[k - 1]}|every allowed CPU: the last two")
fi
if ((k >= 3 && allowed[1] + 1 == allowed[2])); then
  cases+=("${allowed[0]},${allowed[1]}-${allowed[2]}|${allowed[1]} ${allowed[2]}|a range last")
fi
for c in "${cases[@]}"; do
  IFS='|' read -r list want why <<<"$c"
  envs=()
  [[ $why == RVI_CLIENT_CPUS* ]] && envs=(RVI_CLIENT_CPUS=3)
  [[ $why == RVI_SERVER_CPUS* ]] && envs=(RVI_SERVER_CPUS=5)
  got=$(cpus "$list" "${envs[@]}")
  [[ $got == "$want" ]] || bad "bench_cpus under taskset -c $list (${envs[*]}): '$got', not '$want' ($why)"
done

# --- the libpq test
linked=()
for p in "$@" /usr/lib/postgresql/*/bin/psql; do
  [[ -x $p ]] || continue
  if readelf -d "$p" 2>/dev/null | grep -q 'NEEDED.*libpq\.so'; then linked+=("$p"); fi
done
# On one CPU ldd is still writing when grep -q has found libpq and gone: the piped form failed
# 13 of 30 runs there.
if ((${#linked[@]})); then
  no=$(taskset -c "${allowed[k - 1]}" bash -c 'set -euo pipefail; source "$1/scripts/bench-servers"
       no=0; for _ in $(seq 30); do bench_links_libpq "$2" || no=$((no + 1)); done; echo $no' _ "$src" "${linked[0]}")
  [[ $no == 0 ]] || bad "bench_links_libpq ${linked[0]}: no in $no of 30 runs"
fi
((${#linked[@]})) || echo "check_scripts: no program linked with libpq here; its yes-case is untested"
for p in /bin/true "$tmp/root/scripts/usage"; do
  bash -c 'set -euo pipefail; source "$1/scripts/bench-servers"; bench_links_libpq "$2"' _ "$src" "$p" \
    && bad "bench_links_libpq $p: yes for a program without libpq"
done
# bench_libpq NAME TOOL SMOKE: (tool, smoke, PostgreSQL there, exit, output, why)
libpq_case() { # tool smoke pgbin
  bash -c 'set -euo pipefail; source "$1/scripts/bench-servers"; pgbin=$4
           bench_libpq test "$2" "$3" && echo measured || echo alone' _ "$src" "$1" "$2" "$3" 2>&1
}
rc=0; out=$(libpq_case /bin/true 1 /nonexistent) || rc=$?
[[ $rc == 0 && $out == *"without libpq: librvi alone"*alone ]] \
  || bad "bench_libpq, smoke run of a program without libpq: exit $rc, '$out'"
rc=0; out=$(libpq_case /bin/true 0 /nonexistent) || rc=$?
[[ $rc == 1 && $out == *"built without libpq"* ]] \
  || bad "bench_libpq, timed run of a program without libpq: exit $rc, '$out'"
if ((${#linked[@]})); then
  rc=0; out=$(libpq_case "${linked[0]}" 1 "$tmp/none") || rc=$?
  [[ $rc == 1 && $out == *"linked with libpq but PostgreSQL 15 is not installed"* ]] \
    || bad "bench_libpq, ${linked[0]} without PostgreSQL: exit $rc, '$out'"
  mkdir -p "$tmp/pg" && cp /bin/true "$tmp/pg/initdb"
  rc=0; out=$(libpq_case "${linked[0]}" 0 "$tmp/pg") || rc=$?
  [[ $rc == 0 && $out == measured ]] || bad "bench_libpq, ${linked[0]} with PostgreSQL: exit $rc, '$out'"
fi

((fail == 0)) && echo "check_scripts: $n scripts, the benchmarks' counts, CPUs and libpq test: all as expected"
exit $fail
