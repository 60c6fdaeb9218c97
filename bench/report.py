#!/usr/bin/env python3
"""Prints the figures of a scripts/bench run beside their targets (bench/targets) and says which fall short.

report.py TARGETS RESULTS [PROGRAM...]: RESULTS holds one Google Benchmark JSON file per program
(NAME.json). Given programs, only their figures are shown. The exit status is 1 when a figure falls short of
its target or is missing, else 0.
"""
import json
import operator
import pathlib
import sys

COMPARISONS = {"<=": operator.le, ">=": operator.ge, "<": operator.lt, ">": operator.gt}
TIME_UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
RATE_UNITS = {"MB/s": 1e6, "GB/s": 1e9}
SHOWN_UNITS = {"us": "µs", "x": "×"}


def read_targets(path):
    lines = []
    for number, line in enumerate(pathlib.Path(path).read_text().splitlines(), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        fields = line.split(None, 5)
        if len(fields) < 6:
            sys.exit(f"{path}:{number}: expected program, benchmark, figure, target, unit and a description")
        program, benchmark, figure, target, unit, what = fields
        if target != "-" and not any(target.startswith(sign) for sign in COMPARISONS):
            sys.exit(f"{path}:{number}: the target {target!r} starts with none of < <= >= >")
        lines.append((program, benchmark, figure, target, unit, what.strip()))
    return lines


def read_runs(results):
    runs = {}
    for file in pathlib.Path(results).glob("*.json"):
        try:
            data = json.loads(file.read_text())
        except ValueError:
            continue
        runs[file.stem] = {run["name"]: run for run in data.get("benchmarks", [])}
    return runs


def figure_of(run, figure, unit):
    if run.get("error_occurred"):
        return None, run.get("error_message", "failed")
    if figure in ("real_time", "cpu_time"):
        seconds = run[figure] * TIME_UNITS[run.get("time_unit", "ns")]
        return seconds / TIME_UNITS[unit], None
    if figure == "bytes_per_second":
        return run[figure] / RATE_UNITS[unit], None
    if figure in run:
        return run[figure], None
    return None, f"no figure {figure}"


def split_target(target):
    for sign in ("<=", ">=", "<", ">"):
        if target.startswith(sign):
            return sign, float(target[len(sign):])
    return None, None


def shown(value):
    if float(value).is_integer() or abs(value) >= 100:
        return f"{value:.0f}"
    if abs(value) >= 10:
        return f"{value:.1f}"
    if abs(value) >= 0.1:
        return f"{value:.2f}"
    return f"{value:.3g}"


def main():
    targets, results, chosen = sys.argv[1], sys.argv[2], set(sys.argv[3:])
    runs = read_runs(results)
    rows = []
    short = []
    for program, benchmark, figure, target, unit, what in read_targets(targets):
        if chosen and program not in chosen:
            continue
        unit_shown = SHOWN_UNITS.get(unit, unit)
        run = runs.get(program, {}).get(benchmark)
        if run is None:
            value, problem = None, "not run" if program not in runs else f"no benchmark {benchmark}"
        else:
            value, problem = figure_of(run, figure, unit)
        sign, limit = split_target(target)
        goal = "" if sign is None else f"{sign.replace('<=', '≤').replace('>=', '≥')} {shown(limit)} {unit_shown}"
        if value is None:
            verdict = f"MISSING ({problem})"
            short.append(what)
        elif sign is not None and not COMPARISONS[sign](value, limit):
            verdict = "FALLS SHORT"
            short.append(what)
        else:
            verdict = "ok" if sign is not None else ""
        measured = "" if value is None else f"{shown(value)} {unit_shown}"
        rows.append((what, measured, goal, verdict))

    if not rows:
        print("No figure of these programs has a line in the targets.")
        return 0
    widths = [max(len(row[i]) for row in rows + [("figure", "measured", "target", "")]) for i in range(3)]
    print(f"{'figure':<{widths[0]}}  {'measured':>{widths[1]}}  {'target':<{widths[2]}}")
    for what, measured, goal, verdict in rows:
        print(f"{what:<{widths[0]}}  {measured:>{widths[1]}}  {goal:<{widths[2]}}  {verdict}".rstrip())
    print()
    if short:
        print(f"{len(short)} of {len(rows)} figures fall short or are missing:")
        for what in short:
            print(f"  {what}")
        return 1
    print(f"All {sum(1 for row in rows if row[2])} figures with a target meet it.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
