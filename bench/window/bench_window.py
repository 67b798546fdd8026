#!/usr/bin/python3
"""bench_window.py: the conversion through the real window, as a curator runs it.

Starts Xvfb, WebKitWebDriver and velk_converter (--automation, scripted
dialogs), then for each repeat, in a fresh application process: picks the
input through the dialog queue (the page reads its header row and maps the
columns itself), types the mandatory values that no header feeds (no
dataset is chosen), picks an output folder, chooses the red list, clicks 実行
and waits for the page's closing message. Times, by the page's own clock:

  header read   the click on ファイルを選択 until the mapped columns are drawn,
                and inside it the get_excel_columns call alone
  conversion    the click on 実行 until the page logs 処理完了 (the answer of
                execute_conversion has arrived), and until the closing
                message has been shown and the run button is back

and reads the application process's peak RSS (VmHWM) right after the
conversion, and the CPU time that it and its web process spent during it
(the window's own share: the web process and the application's main
thread; the conversion runs on other threads).
Every figure goes with the machine's core count and load average; with
--repeat N, best and median.

Run it by hand (it is no test; each repeat takes a new window):
  bench/window/bench_window.py                      # 100,000 rows, 3 repeats
  bench/window/bench_window.py --rows 1000000 --repeat 1
  bench/window/bench_window.py --cores 2            # window and core on 2 cores
  bench/window/bench_window.py --input big.xlsx --repeat 5
  bench/window/bench_window.py --timeline --repeat 1  # console lines stamped
  bench/window/bench_window.py --perf /tmp/perf --repeat 1
  bench/window/bench_window.py --rows 20000 --keep /tmp/before
  bench/window/compare_runs.py /tmp/before /tmp/after

The input is made by the project's generator (testdata_gen --curator,
beside the binary) unless --input names a file. --keep DIR keeps each
repeat's output folder, its console lines (the core's and the page's, in
the order written) and the mapping the page sent (mapping.json, for
bench_conversion --mapping, to time the same conversion without a window).
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "window"))
import harness  # noqa: E402
from test_page import HELPERS_JS  # noqa: E402

# The mandatory rows that neither the input's headers nor the page's own
# defaults fill, typed in as a curator does when no dataset is chosen.
TYPED_VALUES = {"機関コード": "VELK", "機関名": "ヴェルク自然史博物館", "コレクションコード": "VELK-MAM"}

# Makes every process that inherits it write its standard output line by
# line, so that lines of the core and of the page never split each other and
# a line's arrival tells when it was written (it costs the writers a little).
LINE_BUFFERED = {"LD_PRELOAD": "/usr/libexec/coreutils/libstdbuf.so", "_STDBUF_O": "L"}

# Installed once per session, before anything is clicked: every console line
# of the page, every event that reaches its dispatcher and every call's
# round trip are stamped with the page's clock; all pass on unchanged.
HOOKS_JS = """
if (!window.__bench) {
  const bench = window.__bench = {lines: [], events: {}, waiters: [], calls: [], tableData: null};
  const log = console.log;
  console.log = function (...args) {
    const first = String(args[0]);
    if (first === 'tableData:') bench.tableData = args[1];
    bench.lines.push([performance.now(), first]);
    for (const waiter of bench.waiters.slice()) waiter(first);
    return log.apply(this, args);
  };
  const emit = window.__velk_emit;
  window.__velk_emit = function (name, payload) {
    const seen = bench.events[name] ??= {count: 0, first: null, last: null};
    seen.count += 1;
    seen.first ??= performance.now();
    seen.last = performance.now();
    return emit(name, payload);
  };
  const handler = window.webkit.messageHandlers.velk;
  const post = handler.postMessage.bind(handler);
  handler.postMessage = (message) => {
    const start = performance.now();
    const answer = post(message);
    const note = () => bench.calls.push([message.cmd, start, performance.now()]);
    answer.then(note, note);
    return answer;
  };
  bench.until = (test) => new Promise((resolve) => {
    const waiter = (line) => {
      if (!test(line)) return;
      bench.waiters.splice(bench.waiters.indexOf(waiter), 1);
      resolve(performance.now());
    };
    bench.waiters.push(waiter);
  });
  bench.frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  bench.button = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
}
return true;
"""

# The file is chosen: click, wait for the page to have mapped the columns,
# then for two frames (they are drawn).
HEADER_JS = """
const done = arguments[arguments.length - 1];
const bench = window.__bench;
(async () => {
  const mapped = bench.until((line) => line === '自動マッピング完了' || line.startsWith('Excelファイル読み込みエラー')
                                     || line.startsWith('直近に処理したファイルと'));
  const start = performance.now();
  bench.button('ファイルを選択').click();
  await mapped;
  await bench.frames();
  const drawn = performance.now();
  const failed = bench.lines.some(([, l]) => l.startsWith('Excelファイル読み込みエラー'));
  const call = bench.calls.find(([cmd, at]) => cmd === 'get_excel_columns' && at >= start);
  const steps = bench.lines.filter(([t]) => t >= start).map(([t, l]) => [(t - start) / 1000, l.slice(0, 40)]);
  for (const [cmd, at, end] of bench.calls.filter(([, at]) => at >= start))
    steps.push([(at - start) / 1000, `${cmd} (${((end - at) / 1000).toFixed(3)} s)`]);
  steps.push([(drawn - start) / 1000, 'drawn']);
  steps.sort((a, b) => a[0] - b[0]);
  return {failed, total: (drawn - start) / 1000, command: call ? (call[2] - call[1]) / 1000 : -1, steps};
})().then(done, (e) => done({error: String(e)}));
"""

TYPE_VALUE_JS = """
const done = arguments[arguments.length - 1];
const [label, text] = arguments;
(async () => {
  const row = await __t.findRow(label);
  if (!row) return 'no row ' + label;
  row.querySelectorAll('.tabulator-cell')[2].click();
  await __t.until(() => document.activeElement.matches('.custom-editor-common'));
  const el = document.activeElement;
  if (!el.matches('.custom-editor-common')) return 'no editor for ' + label;
  __t.type(el, text);
  el.blur();
  for (let i = 0; i < 250 && (await __t.cellText(label)) !== text; i++) await __t.sleep(20);
  return await __t.cellText(label);
})().then(done, (e) => done(String(e)));
"""

RUN_JS = """
const done = arguments[arguments.length - 1];
const [category] = arguments;
const bench = window.__bench;
(async () => {
  document.querySelector('.red-data-toggle').click();
  await bench.frames();
  const radio = document.querySelector(`input[name=redDataCheck][value="${category}"]`);
  if (!radio) return {error: 'no red-list choice ' + category};
  radio.click();
  await bench.frames();
  const answered = bench.until((line) => line === '処理完了' || line === '処理エラー:');
  const from = bench.lines.length;
  bench.events = {};
  const start = performance.now();
  bench.button('実行').click();
  const answeredAt = await answered;
  // The closing message has been shown once the run button is back.
  const button = bench.button('実行');
  while (button.disabled) await new Promise((r) => setTimeout(r, 5));
  const shownAt = performance.now();
  const failed = bench.lines.slice(from).some(([, l]) => l === '処理エラー:');
  const events = Object.fromEntries(Object.entries(bench.events).map(
      ([name, e]) => [name, {count: e.count, first: (e.first - start) / 1000, last: (e.last - start) / 1000}]));
  return {failed, answered: (answeredAt - start) / 1000, shown: (shownAt - start) / 1000, events,
          page_lines: bench.lines.length - from, tableData: bench.tableData};
})().then(done, (e) => done({error: String(e)}));
"""


def load_note():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def machine_note():
    return f"{len(os.sched_getaffinity(0))} cores, load {load_note()}"


def say(text=""):
    print(text, flush=True)


class StampingDriver(harness.Driver):
    """WebKitWebDriver whose output (the application's console: the core's
    lines and the page's) is read line by line and stamped on arrival."""

    def __init__(self, env, log_path):
        self.port = harness.free_port()
        self.lines = []
        self.log = open(log_path, "ab")
        self.process = subprocess.Popen(
            ["WebKitWebDriver", "--host=127.0.0.1", f"--port={self.port}"],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()
        self.client = harness.WebDriver(f"http://127.0.0.1:{self.port}")
        harness.wait_until(self.client.ready, 15, "WebKitWebDriver")

    def read(self):
        for line in self.process.stdout:
            self.lines.append((time.monotonic(), line))
            self.log.write(line)
            self.log.flush()


# --- the processes -------------------------------------------------------------

def proc_stat(pid, tid=None):
    with open(f"/proc/{pid}/task/{tid}/stat" if tid else f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()


def child_pids(pid):
    children = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if int(proc_stat(entry)[1]) == pid:
                    children.append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    return children


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def application_pids(driver_pid, binary):
    """The application that the driver started, and its web process."""
    name = os.path.basename(binary)[:15]
    apps = [p for p in child_pids(driver_pid) if process_name(p) == name]
    if not apps:
        return None, None
    web = [p for p in child_pids(apps[-1]) if process_name(p).startswith("WebKitWebProces")]
    return apps[-1], (web[-1] if web else None)


def peak_mb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
    except (OSError, TypeError):
        pass
    return 0.0


def cpu_seconds(pid, tid=None):
    """User and system CPU time of a process (or one of its threads) so far."""
    try:
        fields = proc_stat(pid, tid)
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError, TypeError):
        return 0.0


def start_perf(folder, pids, index):
    """perf record of the application and its web process, with call graphs."""
    if not folder:
        return None
    os.makedirs(folder, exist_ok=True)
    recorder = subprocess.Popen(
        ["perf", "record", "-q", "-F", "499", "-g", "-p", ",".join(str(p) for p in pids if p),
         "-o", os.path.join(folder, f"run-{index}.data")],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)  # perf attaches
    return recorder


def stop_perf(recorder):
    if recorder is not None:
        recorder.send_signal(2)
        recorder.wait(timeout=60)


# --- one run ---------------------------------------------------------------------

def generate_input(binary, rows, folder):
    path = os.path.join(folder, f"curator_{rows}.xlsx")
    generator = os.path.join(os.path.dirname(binary), "testdata_gen")
    start = time.monotonic()
    subprocess.run([generator, "--curator", path, str(rows)], check=True, stdout=subprocess.DEVNULL)
    say(f"\ncurator-like input, {rows} rows x 60 columns: {os.path.getsize(path) / 1e6:.1f} MB, "
        f"written in {time.monotonic() - start:.1f} s  [{machine_note()}]")
    return path


def prepare_page(session, input_path, out_dir, timeout):
    """Hooks, the input (timed header read), the typed values and the output
    folder; answers the header read's figures or {"error": ...}."""
    session.set_script_timeout(timeout)
    session.execute(HOOKS_JS)
    session.execute(HELPERS_JS)
    harness.wait_until(lambda: session.execute(
        "return document.querySelectorAll('.mapping-grid .tabulator-row').length > 0;"), 30, "the grid")
    header = session.execute_async(HEADER_JS, timeout=timeout)
    if "error" in header or header["failed"]:
        return {"error": f"header read: {header}"}
    for label, text in TYPED_VALUES.items():
        shown = session.execute_async(TYPE_VALUE_JS, label, text, timeout=timeout)
        if shown != text:
            return {"error": f"typing the value of {label}: {shown}"}
    session.execute("window.__bench.button('出力ディレクトリの選択').click(); return true;")
    harness.wait_until(lambda: session.execute(
        "return document.body.textContent.includes(arguments[0]);", "選択されたディレクトリ: " + out_dir),
        30, "the output folder")
    return header


def put_pointer_on_run_button(session, display):
    """The pointer rests where a curator's is while the run goes: on 実行,
    just clicked. Left where Xvfb starts it, it would rest on the mapping
    grid, whose overlay scrollbar the view then keeps redrawing (CPU that no
    curator who clicked the button pays)."""
    x, y = session.execute("""
      const box = window.__bench.button('実行').getBoundingClientRect();
      return [box.left + box.width / 2, box.top + box.height / 2];""")
    window = session.window_rect()
    display.move_pointer(window["x"] + x, window["y"] + y)


def keep_run(folder, out_dir, run, log_path, offset):
    os.makedirs(folder)
    shutil.copytree(out_dir, os.path.join(folder, "out"))
    with open(os.path.join(folder, "mapping.json"), "w", encoding="utf-8") as f:
        f.write(run["tableData"] or "null")
    with open(log_path, "rb") as f:
        f.seek(offset)
        console = f.read()
    with open(os.path.join(folder, "console.txt"), "wb") as f:
        f.write(console)


def one_run(options, bench, input_path, work, index):
    answers = os.path.join(work, "dialog-answers.json")
    record = os.path.join(work, "dialog-record.jsonl")
    out_dir = os.path.join(work, f"out-{index}")
    os.makedirs(out_dir)
    with open(answers, "w") as f:
        json.dump([input_path, out_dir], f)
    open(record, "w").close()
    log_path = os.path.join(bench.out_dir, "e2e-webdriver.log")
    offset = os.path.getsize(log_path) if os.path.exists(log_path) else 0
    session = bench.open_session(f"--dialog-answers={answers}", f"--dialog-record={record}")
    try:
        header = prepare_page(session, input_path, out_dir, options.timeout)
        if "error" in header:
            return header
        app, web = application_pids(bench.driver.process.pid, bench.binary)
        cpu_before = (cpu_seconds(app), cpu_seconds(web), cpu_seconds(app, app))
        stamp_from = len(bench.driver.lines) if options.timeline else 0
        if not options.pointer_on_grid:
            put_pointer_on_run_button(session, bench.display)
        recorder = start_perf(options.perf, (app, web), index)
        try:
            run = session.execute_async(RUN_JS, options.red_list, timeout=options.timeout)
        finally:
            stop_perf(recorder)
        if "error" in run or run["failed"]:
            return {"error": f"conversion: {run}"}
        run.update(header=header, machine=machine_note(),
                   cpu=(cpu_seconds(app) - cpu_before[0], cpu_seconds(web) - cpu_before[1],
                        cpu_seconds(app, app) - cpu_before[2]),
                   peak_mb=peak_mb(app), web_peak_mb=peak_mb(web))
    finally:
        session.delete()
    time.sleep(0.3)  # the console's last lines
    if options.timeline:
        run["console"] = bench.driver.lines[stamp_from:]
    with open(record, encoding="utf-8") as f:
        run["messages"] = [json.loads(line)["message"] for line in f if '"message"' in line]
    if options.keep:
        keep_run(os.path.join(options.keep, f"run-{index}"), out_dir, run, log_path, offset)
    shutil.rmtree(out_dir, ignore_errors=True)
    return run


# --- printing --------------------------------------------------------------------

PROGRESS = re.compile(r"^CONSOLE LOG (\S+) ([0-9]+) %$")


def line_kind(text):
    """The kind of a console line: its text without its numbers; the core's
    debug lines and indented JSON lines are one kind each."""
    if text[:1] in (" ", "}", "]"):
        return "(indented JSON)"
    if text.startswith("[DEBUG]") or re.fullmatch(r"[0-9:]+", text):
        return "(debug lines)"
    return re.sub(r"[0-9]+", "N", text)


def print_timeline(run):
    """The header read step by step, then the console lines of the
    conversion stamped with the seconds since the click's line arrived: the
    first line of each kind and the page's progress lines at each whole ten
    percent, then how many lines of each kind there were."""
    say("  header read, step by step (seconds since the click, the page's clock):")
    for t, what in run["header"]["steps"]:
        say(f"  {t:8.3f} s  {what}")
    lines = [(t, raw.decode("utf-8", "replace").rstrip("\n")) for t, raw in run.get("console", [])]
    click = next((t for t, text in lines if text.endswith("実行ボタンがクリックされました")), None)
    if click is None:
        say("  timeline: the click's console line never arrived")
        return
    say("  conversion (seconds since the click's console line arrived):")
    counts = {}
    tens = set()
    for t, text in lines:
        if t < click:
            continue
        kind = line_kind(text)
        counts[kind] = counts.get(kind, 0) + 1
        shown = counts[kind] == 1
        progress = PROGRESS.match(text)
        if progress and int(progress.group(2)) % 10 == 0 and progress.groups() not in tens:
            tens.add(progress.groups())
            shown = True
        if shown:
            say(f"  {t - click:8.3f} s  {text[:140]}")
    say("  console lines of the conversion, by kind:")
    for kind, count in sorted(counts.items(), key=lambda kc: -kc[1])[:12]:
        say(f"    {count:8d}  {kind[:100]}")


def print_run(number, run):
    events = ", ".join(f"{name} {e['count']}" for name, e in sorted(run["events"].items()))
    say(f"  run {number}: header read {run['header']['total']:.3f} s "
        f"(get_excel_columns {run['header']['command']:.3f} s); "
        f"conversion {run['answered']:.3f} s to the answer, {run['shown']:.3f} s to the message; "
        f"peak RSS {run['peak_mb']:.0f} MB (web process {run['web_peak_mb']:.0f} MB); "
        f"CPU during it {run['cpu'][0]:.1f} s (of it the main thread {run['cpu'][2]:.1f} s), "
        f"web process {run['cpu'][1]:.1f} s; "
        f"the page got {events} and logged {run['page_lines']} lines; "
        f"messages {run['messages']}  [{run['machine']}]")


def print_summary(name, runs):
    say(f"  {name}, {len(runs)} runs  [{machine_note()}]")
    for what, values, unit in [
            ("header read", [r["header"]["total"] for r in runs], "s"),
            ("  get_excel_columns", [r["header"]["command"] for r in runs], "s"),
            ("conversion, click to answer", [r["answered"] for r in runs], "s"),
            ("conversion, click to message", [r["shown"] for r in runs], "s"),
            ("core peak RSS", [r["peak_mb"] for r in runs], "MB"),
            ("window CPU in conversion", [r["cpu"][1] + r["cpu"][2] for r in runs], "s")]:
        fmt = ".3f" if unit == "s" else ".0f"
        say(f"    {what:30s} best {min(values):{fmt}} {unit}  median {statistics.median(values):{fmt}} {unit}"
            f"  [{machine_note()}]")


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="\n\n".join(__doc__.split("\n\n")[1:]))
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "velk_converter"),
                        help="the program (default: build/velk_converter of this tree)")
    parser.add_argument("--rows", type=int, action="append",
                        help="data rows of the generated input; repeat for several sizes (default 100000)")
    parser.add_argument("--input", help="convert this file (xlsx or CSV) instead of a generated one")
    parser.add_argument("--repeat", type=int, default=3, help="runs of each input, each in a new window (default 3)")
    parser.add_argument("--cores", type=int,
                        help="run Xvfb, the driver and the window on the first N cores (worker threads N too)")
    parser.add_argument("--threads", type=int, help="VELK_WORKER_THREADS of the application")
    parser.add_argument("--red-list", default="動物", help="the red-list choice clicked in the page (default 動物)")
    parser.add_argument("--timeline", action="store_true",
                        help="print the first run's header read step by step and its console lines stamped "
                             "(line-buffered output, which slows the core's console a little)")
    parser.add_argument("--keep", help="keep each run's outputs, console lines and mapping in this folder "
                                       "(replaced; output line-buffered so that lines stay whole)")
    parser.add_argument("--perf", help="perf record each conversion (application and web process) into "
                                       "this folder, run-N.data")
    parser.add_argument("--pointer-on-grid", action="store_true",
                        help="leave the pointer where Xvfb starts it, over the mapping grid, during the "
                             "conversion (default: on 実行, where the click leaves a curator's)")
    parser.add_argument("--out", help="where the driver's log goes (default: a temporary folder)")
    parser.add_argument("--timeout", type=int, default=600, help="seconds one step may take (default 600)")
    options = parser.parse_args()
    options.binary = os.path.abspath(options.binary)

    if options.cores:
        os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[:options.cores]))
    if options.threads is not None:
        os.environ["VELK_WORKER_THREADS"] = str(options.threads)
    elif options.cores:
        # The core counts the machine's processors, not those it may use.
        os.environ["VELK_WORKER_THREADS"] = str(options.cores)
    if options.keep:
        shutil.rmtree(options.keep, ignore_errors=True)
        os.makedirs(options.keep)
    if options.timeline or options.keep:
        os.environ.update(LINE_BUFFERED)
    if options.timeline:
        harness.Driver = StampingDriver

    work = tempfile.mkdtemp(prefix="velk-bench-window-")
    out_dir = options.out or work
    os.makedirs(out_dir, exist_ok=True)
    say(f"machine: {machine_note()} (nproc; /proc/loadavg over 1, 5, 15 min); "
        f"worker threads {os.environ.get('VELK_WORKER_THREADS', 'all cores')}; {options.binary}")
    bench = harness.Harness(options.binary, out_dir)
    failures = 0
    try:
        inputs = [options.input] if options.input else [
            generate_input(options.binary, rows, work) for rows in (options.rows or [100000])]
        for input_path in inputs:
            if options.input:
                say(f"\n{input_path}: {os.path.getsize(input_path) / 1e6:.1f} MB  [{machine_note()}]")
            runs = []
            for number in range(1, options.repeat + 1):
                run = one_run(options, bench, input_path, work, len(runs) + failures)
                if "error" in run:
                    failures += 1
                    say(f"  run {number}: FAILED {run['error'][:2000]}")
                    continue
                runs.append(run)
                print_run(number, run)
                if options.timeline and len(runs) == 1:
                    print_timeline(run)
            if runs:
                print_summary(os.path.basename(input_path), runs)
    finally:
        bench.stop()
        shutil.rmtree(work, ignore_errors=True)
    if options.keep:
        say(f"\noutputs, console lines and mappings kept in {options.keep}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
