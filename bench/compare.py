"""Two builds of tessaron on one matrix of ordinary data: `make bench-compare`.

    python bench/compare.py --base-python P --new-python Q [--base-label L] [--new-label L]
                            [--rounds 3] [--samples 10] [--only TEXT] [--cpu auto|none|N]
                            [--smoke] [--out DIR]

P and Q are the interpreters of two venvs, each holding one build (the Makefile
builds BASE into .venvs/bench-base and the working tree into .venv).  The rows
are those of bench/compare_cases.py; --only keeps the rows whose name holds
TEXT (case-insensitive).

How it measures:

1. Answers first.  Each build answers every row in a process of its own (a
   verdict, "valid" or the number of errors, a digest of what `load`
   returned, a decision).  A row is timed only where both builds give the
   same answer; a changed answer is printed loudly and reported as a
   finding, never as a timing.  A row whose schema one build cannot compile
   shows "n/a" for that build.
2. Wall clock, alternating.  `rounds` rounds; in each, one fresh process per
   build runs every row (a warm-up sample, then `samples` samples of a
   loop count that is the same for both builds, about --target seconds a
   sample), and the builds' order is swapped from one round to the next.
   A row's time is the best sample of all its processes, per call.  A row
   past +3% after these rounds is timed again in up to `rounds` more
   alternating rounds of its own, so that one noisy process, or a memory
   layout that suits one process less, does not decide it.  The
   collector is off while a row is timed.  Each round sets its own string
   hash seed and heap padding (the same for both builds), so that neither
   build is timed in one memory layout only.  Every process is pinned to one
   core (taskset; --cpu auto picks the idlest core at the start).  A row
   whose slower build takes long gets fewer samples (about a second of
   them per process, at least two; a call of half a second or more is
   timed once per process), so that a build that is many times slower on
   a row does not hold the run up for minutes.
3. Instruction counts.  A row whose wall-clock ratio new/BASE is still
   past 1.03 is counted again under callgrind (when valgrind is
   installed): one process per build builds the rows uninstrumented, warms
   each row up, and counts only its K calls (about 20 ms of them), marked
   by callgrind_region.c's client requests; the ratio of the counts per
   call is printed beside the wall clock.  Load on the machine does not
   move these counts.  They decide the rows up to 1.08; past that they
   tell a change of work ("SLOWER") from a clock that moved alone ("SLOWER
   in wall clock only": memory-bound rows move with what the rest of the
   machine does; time them again).

A row is ok when its ratio is at most 1.03, or between 1.03 and 1.08 with
at most 1.01 in instructions.  The table (case, BASE, new, ratio,
instructions, verdict) is printed and written to DIR/latest.md, the raw
figures to DIR/latest.json (DIR: build/bench-compare).  Exit status 1 when
a row is slower or an answer changed, 0 otherwise.

--smoke: smaller inputs, one round of two samples, short callgrind runs:
checks that the tool runs; its numbers mean nothing.
"""

import argparse
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

WORKER = HERE / "compare_cases.py"
WALL_OK = 1.03  # past this a row is marked
WALL_DOUBT = 1.08  # up to this, instruction counts decide
INSTR_OK = 1.01
SAMPLE_CAP = 0.05  # seconds: a sample of the slower build lasts at most about this
ROW_BUDGET = 1.0  # seconds: fewer samples for a row whose samples would outlast this
COUNT_SECONDS = 0.02  # native seconds of calls counted per row under callgrind


def log(*a):
    print(*a, flush=True)


# --- processes -----------------------------------------------------------------


def idlest_cpu():
    """The core with the most idle time over a short sample of /proc/stat."""

    def read():
        out = {}
        with open("/proc/stat") as f:
            for line in f:
                m = re.match(r"cpu(\d+) (.*)", line)
                if m:
                    fields = [int(v) for v in m.group(2).split()]
                    out[int(m.group(1))] = fields[3] + (fields[4] if len(fields) > 4 else 0)
        return out

    allowed = os.sched_getaffinity(0)
    try:
        a = read()
        time.sleep(1.0)
        b = read()
    except OSError:
        return max(allowed)
    idle = {c: b[c] - a.get(c, 0) for c in b if c in allowed}
    return max(idle, key=lambda c: (idle[c], c)) if idle else max(allowed)


class Runner:
    def __init__(self, cpu, scale):
        self.prefix = []
        self.cpu = None
        if cpu != "none" and shutil.which("taskset"):
            self.cpu = idlest_cpu() if cpu == "auto" else int(cpu)
            self.prefix = ["taskset", "-c", str(self.cpu)]
        self.scale = scale
        self.tmp = Path(tempfile.mkdtemp(prefix="bench-compare-"))
        self.count = 0

    def env(self, seed=0):
        env = dict(os.environ)
        env["PYTHONHASHSEED"] = str(seed)
        env.pop("PYTHONPATH", None)
        return env

    def job_files(self, job):
        self.count += 1
        job_file, out_file = self.tmp / f"job{self.count}.json", self.tmp / f"out{self.count}.json"
        job_file.write_text(json.dumps({**job, "scale": self.scale}))
        return job_file, out_file

    def run(self, python, job, seed=0):
        """Runs one worker process pinned to the core; returns its results.

        `seed` sets the process's string hashes and the padding it allocates
        before building its rows (compare_cases.py): the two builds' processes
        of one round share it, and it changes from round to round, so that
        each build meets several memory layouts instead of one that may suit
        it less than the other build's."""
        job_file, out_file = self.job_files({**job, "seed": seed})
        proc = subprocess.run([*self.prefix, python, str(WORKER), str(job_file), str(out_file)],
                              env=self.env(seed), capture_output=True, text=True)
        if proc.returncode != 0:
            raise RuntimeError(f"{python} worker failed ({proc.returncode}):\n{proc.stderr[-3000:]}")
        return json.loads(out_file.read_text())

    def region_library(self, out):
        """Compiles callgrind_region.c into `out`; returns its path, or raises RuntimeError."""
        lib = out / "callgrind_region.so"
        src = HERE / "callgrind_region.c"
        if lib.exists() and lib.stat().st_mtime >= src.stat().st_mtime:
            return lib
        cc = os.environ.get("CC") or shutil.which("cc") or shutil.which("gcc")
        if not cc:
            raise RuntimeError("no C compiler")
        proc = subprocess.run([cc, "-O2", "-shared", "-fPIC", str(src), "-o", str(lib)], capture_output=True,
                              text=True)
        if proc.returncode != 0:
            raise RuntimeError(f"callgrind_region.c did not compile: {proc.stderr.strip()[-500:]}")
        return lib

    def instructions(self, key, python, job):
        """Runs the count job under callgrind; returns {label: instructions collected}."""
        job_file, out_file = self.job_files(job)
        cg = self.tmp / f"callgrind-{key}.out"
        proc = subprocess.run(["valgrind", "--tool=callgrind", "--instr-atstart=no", "--collect-atstart=no",
                               f"--callgrind-out-file={cg}", python, str(WORKER), str(job_file), str(out_file)],
                              env=self.env(), capture_output=True, text=True)
        if proc.returncode != 0:
            raise RuntimeError(f"callgrind run failed ({proc.returncode}):\n{proc.stderr[-2000:]}")
        counts = {}
        for dump in self.tmp.glob(f"callgrind-{key}.out.*"):
            text = dump.read_text(errors="replace")
            label = re.search(r"^desc: Trigger: Client Request: (\S+)", text, re.M)
            total = re.search(r"^totals: (\d+)", text, re.M)
            if label and total:
                counts[label.group(1)] = int(total.group(1))
        return counts

    def close(self):
        shutil.rmtree(self.tmp, ignore_errors=True)


# --- formatting ------------------------------------------------------------------


def fmt_time(t):
    """Three significant digits in s, ms, us or ns, never in exponent form."""
    if t is None:
        return "n/a"
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6), ("ns", 1e-9)):
        if t >= scale or unit == "ns":
            x = t / scale
            digits = max(0, 2 - int(math.floor(math.log10(x)))) if x > 0 else 0
            return f"{x:.{digits}f} {unit}"
    return "n/a"


def fmt_ratio(r):
    return "" if r is None else f"{r:.3f}"


def verdict(row):
    if row["status"] != "timed":
        return row["status"]
    wall, instr = row["ratio"], row.get("instr_ratio")
    if wall <= WALL_OK:
        return "ok"
    if wall <= WALL_DOUBT:
        if instr is None:
            return "slower? (no instruction count)" if not row.get("instr_error") else "slower? (callgrind failed)"
        return "ok by instructions" if instr <= INSTR_OK else "SLOWER"
    if instr is not None and instr <= INSTR_OK:
        return "SLOWER in wall clock only"
    return "SLOWER"


def table_lines(rows, base_label, new_label):
    head = f"| case | BASE {base_label} | new {new_label} | ratio | instructions | verdict |"
    lines = [head, "|---|---:|---:|---:|---:|---|"]
    for row in rows:
        v = row["verdict"]
        mark = "**" if row["status"] == "timed" and row["ratio"] > WALL_OK else ""
        name = f"{mark}{row['name']}{mark}".replace("|", "\\|")  # a pipe in a name would end the cell
        if row["status"] == "timed":
            cells = [fmt_time(row["base"]), fmt_time(row["new"]), fmt_ratio(row["ratio"]),
                     fmt_ratio(row.get("instr_ratio")), v]
        elif row["status"] == "answer differs":
            cells = [row["base_answer"], row["new_answer"], "", "", "**ANSWER DIFFERS**"]
        else:
            cells = [row["base_answer"] if row["base_answer"] == "n/a" else "",
                     row["new_answer"] if row["new_answer"] == "n/a" else "", "", "", v]
        lines.append("| " + " | ".join([name, *(c.replace("|", "\\|") for c in cells)]) + " |")
    return lines


def terminal_lines(rows, base_label, new_label):
    width = min(88, max(len(r["name"]) for r in rows) + 2)
    lines = [f"BASE: {base_label}, new: {new_label}; ratio = new / BASE; rows past {WALL_OK} marked with !",
             f"{'case':<{width}} {'BASE':>10} {'new':>10} {'ratio':>7} {'instr':>7}  verdict"]
    for row in rows:
        name = row["name"] if len(row["name"]) <= width - 2 else row["name"][:width - 5] + "..."
        flag = "!" if row["status"] == "timed" and row["ratio"] > WALL_OK else " "
        if row["status"] == "timed":
            lines.append(f"{name:<{width - 1}}{flag}{fmt_time(row['base']):>10} {fmt_time(row['new']):>10} "
                         f"{fmt_ratio(row['ratio']):>7} {fmt_ratio(row.get('instr_ratio')):>7}  {row['verdict']}")
        else:
            lines.append(f"{name:<{width - 1}}{flag}{row['base_answer'][:10]:>10} {row['new_answer'][:10]:>10} "
                         f"{'':>7} {'':>7}  {row['verdict'].upper() if row['status'] == 'answer differs' else row['verdict']}")
    return lines


# --- the run ---------------------------------------------------------------------


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--base-python", required=True)
    ap.add_argument("--new-python", required=True)
    ap.add_argument("--base-label", default="BASE")
    ap.add_argument("--new-label", default="new")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--samples", type=int, default=10)
    ap.add_argument("--target", type=float, default=0.01, help="seconds per sample (the loop count follows)")
    ap.add_argument("--only", default="")
    ap.add_argument("--cpu", default="auto", help="auto (the idlest core), none, or a core number")
    ap.add_argument("--smoke", action="store_true")
    ap.add_argument("--out", default=str(HERE.parent / "build" / "bench-compare"))
    args = ap.parse_args()
    if args.smoke:
        args.rounds, args.samples, args.target = 1, 2, 0.002
    if args.rounds < 1 or args.samples < 1:
        ap.error("--rounds and --samples must be at least 1")

    import compare_cases

    names = [n for n in compare_cases.row_names() if args.only.lower() in n.lower()]
    if not names:
        log(f"bench-compare: no row matches ONLY={args.only!r}")
        return 2
    runner = Runner(args.cpu, 0.1 if args.smoke else 1.0)
    builds = {"base": args.base_python, "new": args.new_python}
    started = time.monotonic()
    load_start = os.getloadavg()
    pin = f"pinned to core {runner.cpu}" if runner.cpu is not None else "not pinned (no taskset, or --cpu none)"
    log(f"bench-compare: {len(names)} rows, {args.rounds} rounds x {args.samples} samples per build, {pin}"
        f"{' (smoke)' if args.smoke else ''}")
    try:
        rows = measure(args, runner, builds, names)
    finally:
        runner.close()
    elapsed = time.monotonic() - started
    for row in rows:
        row["verdict"] = verdict(row)

    base_label, new_label = args.base_label, args.new_label
    summary = summarize(rows)
    log("")
    for line in terminal_lines(rows, base_label, new_label):
        log(line)
    log("")
    for row in rows:
        if row["status"] == "answer differs":
            log(f"ANSWER DIFFERS: {row['name']}: {base_label} {row['base_answer']}, {new_label} {row['new_answer']}")
    log(summary)

    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    header = [
        f"# bench-compare: {base_label} -> {new_label}",
        "",
        f"Python {sys.version.split()[0]}; {len(names)} rows; {args.rounds} alternating rounds x {args.samples} "
        f"samples per build (best of {args.rounds * args.samples}); {pin}; load average "
        f"{load_start[0]:.1f} at the start, {os.getloadavg()[0]:.1f} at the end; {elapsed:.0f} s"
        f"{'; SMOKE run: the numbers mean nothing' if args.smoke else ''}.",
        "",
        f"Times per call; ratio = new / BASE; instructions: callgrind's count per call, new / BASE, for the "
        f"rows past {WALL_OK}. A row is ok at ratio <= {WALL_OK}, or <= {WALL_DOUBT} with "
        f"instructions <= {INSTR_OK}. Rows past {WALL_OK} in bold.",
        "",
    ]
    (out / "latest.md").write_text("\n".join(header + table_lines(rows, base_label, new_label) + ["", summary, ""]))
    (out / "latest.json").write_text(json.dumps({
        "base": base_label, "new": new_label, "rounds": args.rounds, "samples": args.samples, "cpu": runner.cpu,
        "smoke": args.smoke, "elapsed_seconds": elapsed, "rows": rows}, indent=1) + "\n")
    log(f"wrote {out / 'latest.md'} and latest.json in {elapsed:.0f} s")
    bad = [r for r in rows if r["verdict"].startswith("SLOWER") or r["status"] == "answer differs"]
    return 1 if bad else 0


def summarize(rows):
    timed = [r for r in rows if r["status"] == "timed"]
    slower = [r for r in timed if r["verdict"].startswith("SLOWER")]
    clock_only = [r for r in timed if r["verdict"] == "SLOWER in wall clock only"]
    doubt = [r for r in timed if r["verdict"].startswith("slower?")]
    by_instr = [r for r in timed if r["verdict"] == "ok by instructions"]
    differ = [r for r in rows if r["status"] == "answer differs"]
    na = [r for r in rows if r["status"] == "n/a"]
    raised = [r for r in rows if r["status"].startswith("raised")]
    parts = [f"{len(timed)} rows timed: {len(timed) - len(slower) - len(doubt)} ok "
             f"({len(by_instr)} of them by instructions), {len(slower)} slower"
             + (f" ({len(clock_only)} of them in wall clock only, with instructions within {INSTR_OK}: "
                "time them again with ONLY=)" if clock_only else "")]
    if doubt:
        parts.append(f"{len(doubt)} between {WALL_OK} and {WALL_DOUBT} without an instruction count")
    if differ:
        parts.append(f"{len(differ)} ANSWERS DIFFER")
    if na:
        parts.append(f"{len(na)} n/a")
    if raised:
        parts.append(f"{len(raised)} raising the same exception in both builds (not timed)")
    return "; ".join(parts) + "."


def measure(args, runner, builds, names):
    t0 = time.monotonic()
    log("== answers")
    checks, modules = {}, {}
    for key, python in builds.items():
        got = runner.run(python, {"mode": "check", "rows": names})
        log(f"  {key}: {got['module']}")
        checks[key] = got["rows"]
        modules[key] = got["module"]
    if modules["base"] == modules["new"]:
        raise SystemExit(f"bench-compare: both interpreters load the same build ({modules['new']})")
    log(f"   ({time.monotonic() - t0:.0f} s)")
    rows, timed = [], []
    for name in names:
        b, n = checks["base"][name], checks["new"][name]
        row = {"name": name, "base_answer": b["answer"], "new_answer": n["answer"]}
        if b["answer"] == "n/a" or n["answer"] == "n/a":
            row["status"] = "n/a"
            row["reason"] = b.get("reason") or n.get("reason")
        elif b["answer"] != n["answer"]:
            row["status"] = "answer differs"
            log(f"  !!! ANSWER DIFFERS: {name}: {args.base_label} {b['answer']}, {args.new_label} {n['answer']}")
        elif b.get("raised"):
            row["status"] = b["answer"]  # the same exception from both: nothing to time
        else:
            row["status"] = "timed"
            fast, slow = sorted((b["single"], n["single"]))
            # The same loop count and samples for both builds, set by the
            # faster build's call and bounded by the slower one's.
            loops = max(1, min(round(args.target / max(fast, 1e-9)), int(SAMPLE_CAP / max(slow, 1e-9))))
            sample = loops * slow
            if slow >= 0.5:
                samples = 0  # the answer's own call is the sample
            else:
                samples = max(2, min(args.samples, int(ROW_BUDGET / sample) - 1))
            row.update(single=fast, slow_single=slow, loops=loops, samples=samples, warm=sample < 0.1)
            timed.append(row)
        rows.append(row)
    if not timed:
        return rows

    best = {key: {r["name"]: math.inf for r in timed} for key in builds}
    for rnd in range(args.rounds):
        time_round(runner, builds, timed, best, rnd, f"round {rnd + 1}/{args.rounds}")
    # A row past +3% is timed again in rounds of its own (both builds,
    # alternating, as many rounds again at most): a process that was
    # unlucky on a row, or a memory layout that suits one build's process
    # less, then no longer decides the row.  A real difference stays.
    for extra in range(args.rounds):
        again = [r for r in timed if r["status"] == "timed" and r["ratio"] > WALL_OK]
        if not again:
            break
        time_round(runner, builds, again, best, args.rounds + extra,
                   f"again {extra + 1}/{args.rounds}, the {len(again)} rows past {WALL_OK}")

    # Counted: the rows in doubt, and the rows past them too (their count
    # shows whether the work changed or only the clock did).
    doubt = [r for r in timed if r["status"] == "timed" and r["ratio"] > WALL_OK]
    if doubt and shutil.which("valgrind"):
        log(f"== instruction counts (callgrind) for the {len(doubt)} rows past {WALL_OK}")
        t0 = time.monotonic()
        count_instructions(args, runner, builds, doubt)
        log(f"   ({time.monotonic() - t0:.0f} s)")
    elif doubt:
        log(f"== {len(doubt)} rows past {WALL_OK}; valgrind is not installed, "
            "so no instruction counts")
    return rows


def time_round(runner, builds, rows, best, rnd, title):
    """One process per build times `rows`, the builds' order swapped with each
    round; keeps each row's best time per call and its ratio."""
    job = {"mode": "time", "rows": [r["name"] for r in rows], "loops": {r["name"]: r["loops"] for r in rows},
           "samples": {r["name"]: r["samples"] for r in rows}, "warm": {r["name"]: r["warm"] for r in rows}}
    for key in (["base", "new"] if rnd % 2 == 0 else ["new", "base"]):
        t0 = time.monotonic()
        got = runner.run(builds[key], job, seed=rnd + 1)["rows"]
        for r in rows:
            res = got[r["name"]]
            if r["status"] != "timed":
                continue
            if res["answer"] != r["base_answer"]:
                r["status"] = "answer differs"
                r[f"{key}_answer"] = res["answer"]
                log(f"  !!! ANSWER CHANGED between processes: {r['name']}: {res['answer']}")
                continue
            best[key][r["name"]] = min(best[key][r["name"]], res["best"])
        log(f"== {title}: {key} in {time.monotonic() - t0:.0f} s")
    for r in rows:
        if r["status"] == "timed" and best["base"][r["name"]] < math.inf and best["new"][r["name"]] < math.inf:
            r["base"], r["new"] = best["base"][r["name"]], best["new"][r["name"]]
            r["ratio"] = r["new"] / r["base"]


def count_instructions(args, runner, builds, rows):
    """Each row's instructions per call under callgrind, one process per build
    for all the rows (the two at once)."""
    try:
        lib = runner.region_library(Path(args.out))
    except RuntimeError as e:
        log(f"  no instruction counts: {e}")
        for r in rows:
            r["instr_error"] = str(e)
        return
    labels = {r["name"]: f"row{i}" for i, r in enumerate(rows)}
    reps = {r["name"]: 1 if args.smoke else max(1, min(1000, round(COUNT_SECONDS / r["slow_single"]))) for r in rows}
    job = {"mode": "count", "rows": list(labels), "labels": labels, "reps": reps, "region": str(lib)}
    with ThreadPoolExecutor(max_workers=2) as pool:
        futures = {key: pool.submit(runner.instructions, key, python, job) for key, python in builds.items()}
        try:
            counts = {key: f.result() for key, f in futures.items()}
        except RuntimeError as e:
            log(f"  {e}")
            for r in rows:
                r["instr_error"] = str(e)[-500:]
            return
    for r in rows:
        label, k = labels[r["name"]], reps[r["name"]]
        if label not in counts["base"] or label not in counts["new"]:
            r["instr_error"] = "no dump for this row"
            continue
        base, new = counts["base"][label] / k, counts["new"][label] / k
        r["instr_base"], r["instr_new"], r["reps"] = base, new, k
        r["instr_ratio"] = new / base if base > 0 else None
        log(f"  {r['name']}: {base:,.0f} -> {new:,.0f} instructions per call ({fmt_ratio(r['instr_ratio'])})")


if __name__ == "__main__":
    sys.exit(main())
