#!/usr/bin/python3
"""compare_runs.py BEFORE AFTER: are two builds' window runs the same?

BEFORE and AFTER are folders written by bench_window.py --keep, run with the
same input and options. Run by run (run-0 with run-0, ...) it compares:

  outputs   every file of the output folder byte for byte; in a workbook,
            every zip member but docProps/core.xml, which holds the time it
            was written
  console   every console line of the core and the page from the click on
            ファイルを選択 on, in order, with the run's temporary folder and
            WebKit's source locations left out; the page's progress
            lines apart: the percentages the page logged, each run of equal
            ones as one (how often a percentage repeats depends on how fast
            the window drew), per label

Prints what differs and exits 1 when anything does.
"""
import os
import re
import sys
import zipfile

PROGRESS = re.compile(r"^CONSOLE LOG (\S+) ([0-9]+) %$")
WORK = re.compile(r"/tmp/velk-bench-window-[^/\s\"]+")
# WebKit puts the source location before some of the page's lines, and not
# always the same ones; its script bundle is named after a hash of the page.
SOURCE = re.compile(r"^velk://localhost/\S+:[0-9]+:[0-9]+: (?=CONSOLE )")
# The page's two start-up lines (the catalogue loaded, the last folder read)
# race each other; the comparison starts with what the curator does.
FIRST_STEP = "CONSOLE LOG ファイル選択ダイアログを開きます..."
STAMP_MEMBER = "docProps/core.xml"


def same_workbooks(a, b):
    with zipfile.ZipFile(a) as za, zipfile.ZipFile(b) as zb:
        if za.namelist() != zb.namelist():
            return [f"members differ: {za.namelist()} / {zb.namelist()}"]
        return [f"member {n} differs" for n in za.namelist()
                if n != STAMP_MEMBER and za.read(n) != zb.read(n)]


def compare_outputs(before, after):
    problems = []
    names = sorted(os.listdir(before))
    if names != sorted(os.listdir(after)):
        return [f"output files differ: {names} / {sorted(os.listdir(after))}"]
    for name in names:
        a, b = os.path.join(before, name), os.path.join(after, name)
        if name.endswith(".xlsx"):
            problems += [f"{name}: {p}" for p in same_workbooks(a, b)]
        else:
            with open(a, "rb") as fa, open(b, "rb") as fb:
                if fa.read() != fb.read():
                    problems.append(f"{name} differs")
    return problems


def console_streams(path):
    """The console's lines without progress lines, and the progress
    percentages per label with repeats folded."""
    lines, progress = [], {}
    started = False
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = SOURCE.sub("", WORK.sub("WORK", line.rstrip("\n")))
            started = started or line == FIRST_STEP
            if not started:
                continue
            match = PROGRESS.match(line)
            if not match:
                lines.append(line)
                continue
            values = progress.setdefault(match.group(1), [])
            if not values or values[-1] != int(match.group(2)):
                values.append(int(match.group(2)))
    return lines, progress


def compare_consoles(before, after):
    lines_a, progress_a = console_streams(before)
    lines_b, progress_b = console_streams(after)
    problems = []
    if lines_a != lines_b:
        first = next((i for i, (a, b) in enumerate(zip(lines_a, lines_b)) if a != b), min(len(lines_a), len(lines_b)))
        problems.append(f"console lines differ from line {first + 1} on ({len(lines_a)} / {len(lines_b)} lines): "
                        f"{lines_a[first:first + 1]} / {lines_b[first:first + 1]}")
    if progress_a != progress_b:
        problems.append(f"progress percentages differ: "
                        f"{ {k: len(v) for k, v in progress_a.items()} } / { {k: len(v) for k, v in progress_b.items()} }")
    return problems, len(lines_a), {k: len(v) for k, v in progress_a.items()}


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    before, after = sys.argv[1:]
    runs = sorted(r for r in os.listdir(before) if r.startswith("run-"))
    if not runs or runs != sorted(r for r in os.listdir(after) if r.startswith("run-")):
        print(f"the runs differ: {runs} / {sorted(os.listdir(after))}")
        return 1
    failed = False
    for run in runs:
        a, b = os.path.join(before, run), os.path.join(after, run)
        problems = compare_outputs(os.path.join(a, "out"), os.path.join(b, "out"))
        console_problems, lines, progress = compare_consoles(os.path.join(a, "console.txt"),
                                                             os.path.join(b, "console.txt"))
        problems += console_problems
        failed |= bool(problems)
        print(f"{run}: {'DIFFERS' if problems else 'same'} (outputs {sorted(os.listdir(os.path.join(a, 'out')))}, "
              f"{lines} console lines, progress percentages {progress})")
        for problem in problems:
            print(f"  {problem}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
