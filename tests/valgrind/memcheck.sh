#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole test suite under valgrind's memcheck, the programs the tests start included (kurto,
# aldlsim, the probes): no invalid access, no use of uninitialised memory, no leak.
#   tests/valgrind/memcheck.sh [build folder]      (default: build, from the default preset)
# Each process writes its own report; valgrind stays quiet (-q) about a clean one, so every
# report with something in it is a finding. The long runs (label "long") are left out: under
# valgrind they take many minutes and add nothing the short runs do not show.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
reports=$(mktemp -d /tmp/kurto-memcheck.XXXXXX)
# Tests run programs as an unprivileged user too; their reports must be writable by it.
chmod 1777 "$reports"

options=(-q --vgdb=no --trace-children=yes --leak-check=full --errors-for-leak-kinds=definite,indirect
    --show-leak-kinds=definite,indirect
    "--suppressions=$PWD/tests/valgrind/memcheck.supp"
    # System tools the tests run are not ours to check. setpriv is among them: the kurto it
    # starts as another user could not write a report where setpriv's own (same process) is.
    # gnuplot (aldlview plot's), tmux (the terminal of the watch test) and python3 (its picture
    # probe) are other people's programs too.
    "--trace-children-skip=*/setpriv,*/sh,*/bash,*/dash,*/rm,*/tr,*/cat,*/head,*/tee,*/sleep,*/wine*,*/gnuplot,*/tmux,*/python3*"
    "--log-file=$reports/%p.log")

# Valgrind slows every process many times over, so a test that times the simulator's pacing can
# miss its mark on a busy machine; such a test gets a second run, and every run's reports count.
# A process under valgrind does not stop on SIGTSTP (valgrind takes the signal and carries on),
# so the job-control tests (Ctrl+Z, then fg or bg) cannot pass there; they are left out.
status=0
ctest --test-dir "$build" -j "${JOBS:-4}" -LE long -E 'CtrlZThenFg|StoppedThenBg' -T memcheck \
    --repeat until-pass:2 --timeout 600 \
    --overwrite MemoryCheckCommand="$(command -v valgrind)" \
    --overwrite "MemoryCheckCommandOptions=${options[*]}" || status=$?

# valgrind notes the tty ioctls it has no description of (TIOCEXCL, TIOCNXCL, TIOCGEXCL);
# those notes are no finding.
findings=0
for report in "$reports"/*.log; do
    if grep -qvE 'noted but unhandled ioctl|could cause spurious value errors|README_MISSING_SYSCALL|^==[0-9]+== *$' "$report"; then
        findings=$((findings + 1))
        echo "== $report"
        cat "$report"
    fi
done
echo "memcheck: $(ls "$reports" | wc -l) processes checked, $findings with findings (reports in $reports)"
[ "$findings" -eq 0 ] && [ "$status" -eq 0 ]
