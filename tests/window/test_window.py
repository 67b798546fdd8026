"""End-to-end tests of velk_converter in its real window.

Run: test_window.py --binary PATH --out DIR   (DIR receives the screenshot
"e2e-screenshot.png" and the driver's log). The application runs under Xvfb,
driven by WebKitWebDriver, with its own cache and data folders.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Harness, invoke, run_tests, stop_group  # noqa: E402

ARGS = None
WINDOW_TITLE = "Velk変換ツール 2026"


class WindowTest(unittest.TestCase):
    harness = None
    session = None

    @classmethod
    def setUpClass(cls):
        os.makedirs(ARGS.out, exist_ok=True)
        cls.work = tempfile.mkdtemp(prefix="velk-e2e-work-")
        cls.answers = os.path.join(cls.work, "dialog-answers.json")
        cls.record = os.path.join(cls.work, "dialog-record.jsonl")
        cls.harness = Harness(ARGS.binary, ARGS.out)
        try:
            cls.session = cls.harness.open_session(f"--dialog-answers={cls.answers}",
                                                   f"--dialog-record={cls.record}")
        except Exception:
            cls.harness.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.session:
            cls.session.delete()
        cls.harness.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    def call(self, cmd, args=None, timeout=60):
        return invoke(self.session, cmd, args, timeout)

    def assert_answer(self, cmd, args=None):
        answer = self.call(cmd, args)
        self.assertTrue(answer["ok"], f"{cmd} was rejected: {answer.get('error')}")
        return answer["value"]

    def assert_refused(self, cmd, args, text):
        answer = self.call(cmd, args)
        self.assertFalse(answer["ok"], f"{cmd} was answered: {answer}")
        self.assertEqual(answer["error"], text)

    # --- the window -----------------------------------------------------------

    def test_window_has_its_title_and_size(self):
        tree = subprocess.run(["xwininfo", "-root", "-tree", "-display", self.harness.display.name],
                              capture_output=True, text=True, check=True).stdout
        lines = [line for line in tree.splitlines() if f'"{WINDOW_TITLE}"' in line]
        self.assertTrue(lines, f"no window titled {WINDOW_TITLE} in:\n{tree}")
        self.assertTrue(any("800x800" in line for line in lines), lines)
        rect = self.session.window_rect()
        self.assertEqual((rect["width"], rect["height"]), (800, 800))

    def test_page_is_served_from_the_asset_table(self):
        self.assertEqual(self.session.url(), "velk://localhost/index.html")
        report = self.session.execute_async("""
          const done = arguments[arguments.length - 1];
          const paths = ['/index.html', '/info_icon.png'];
          for (const el of document.querySelectorAll('script[src], link[href]'))
            paths.push(new URL(el.getAttribute('src') || el.getAttribute('href'), location.href).pathname);
          Promise.all(paths.map(async (p) => {
            const r = await fetch(p);
            const body = await r.arrayBuffer();
            return {path: p, status: r.status, type: r.headers.get('content-type'), size: body.byteLength};
          })).then(async (assets) => {
            const missing = await fetch('/no-such-file.js');
            done({assets, missing: missing.status,
                  root: !!document.getElementById('root'),
                  links: [...document.querySelectorAll('script[src], link[href]')].map((e) => e.outerHTML)});
          }, (e) => done({error: String(e)}));
        """)
        self.assertNotIn("error", report)
        self.assertTrue(report["root"])
        types = {a["path"]: a["type"] for a in report["assets"]}
        for asset in report["assets"]:
            self.assertEqual(asset["status"], 200, asset)
            self.assertGreater(asset["size"], 0, asset)
        self.assertTrue(types["/index.html"].startswith("text/html"))
        self.assertEqual(types["/info_icon.png"], "image/png")
        kinds = {os.path.splitext(p)[1] for p in types}
        self.assertTrue({".js", ".css", ".svg"} <= kinds, report["links"])
        self.assertEqual(report["missing"], 404)

    def test_screenshot_shows_the_page(self):
        png = self.session.screenshot_png()
        self.assertTrue(png.startswith(b"\x89PNG\r\n\x1a\n"))
        with open(os.path.join(ARGS.out, "e2e-screenshot.png"), "wb") as f:
            f.write(png)

    # --- the bridge -----------------------------------------------------------

    def require(self, *commands):
        """Fails at once when a command is missing from the page's commands."""
        answers = {c: self.call(c, {}) for c in commands}
        missing = {c: a["error"] for c, a in answers.items()
                   if not a["ok"] and a["error"].startswith(f"Command {c} ")}
        self.assertEqual(missing, {})

    def test_core_commands_answer_through_the_bridge(self):
        self.require("check_admin_password_exists", "set_admin_password", "verify_admin_password",
                     "reset_admin_password", "load_velk_columns",
                     "write_file", "read_text_file")
        self.assertFalse(self.assert_answer("check_admin_password_exists", {}))
        self.assertIsNone(self.assert_answer("set_admin_password", {"password": "標本2026"}))
        self.assertTrue(self.assert_answer("check_admin_password_exists", {}))
        self.assertFalse(self.assert_answer("verify_admin_password", {"password": "wrong"}))
        self.assertTrue(self.assert_answer("verify_admin_password", {"password": "標本2026"}))
        self.assertIsNone(self.assert_answer("reset_admin_password", {}))
        self.assertFalse(self.assert_answer("check_admin_password_exists", {}))
        columns = json.loads(self.assert_answer("load_velk_columns", {}))
        self.assertIsInstance(columns, list)
        self.assertTrue(columns and all("name" in c for c in columns))

        path = os.path.join(self.work, "settings-file.json")
        self.assertIsNone(self.assert_answer("write_file", {"path": path, "contents": list(b'{"a":1}')}))
        self.assertEqual(self.assert_answer("read_text_file", {"path": path}), '{"a":1}')
        refused = self.call("write_file", {"path": path, "contents": [256]})
        self.assertFalse(refused["ok"])
        self.assertTrue(refused["error"].startswith("invalid args `contents` for command `write_file`"), refused)

    def test_dataset_catalogue_answers_through_the_bridge(self):
        self.require("get_dataset_list", "get_dataset_info")
        answer = self.call("get_dataset_list", {})
        self.assertTrue(answer["ok"], answer.get("error"))
        datasets = json.loads(answer["json"])
        self.assertIsInstance(datasets, list)
        self.assertTrue(datasets)
        first = datasets[0]
        self.assertEqual(list(first), ["dataset_id", "institution_name_japanese", "title_japanese",
                                       "dataset_number", "dataset_acronym"])
        self.assertTrue(self.call("get_dataset_info", {})["error"].startswith("invalid args `datasetNumber`"))
        info = self.assert_answer("get_dataset_info", {"datasetNumber": first["dataset_number"]})
        self.assertEqual(info["dataset_id"], first["dataset_id"])

    def test_names_outside_the_page_permissions_are_refused(self):
        cases = [
            ("no_such_command", {}, "Command no_such_command not found"),
            ("WRITE_FILE", {}, "Command WRITE_FILE is not allowed"),
            ("fs.readTextFile", {"path": "/etc/passwd"}, "Command fs.readTextFile is not allowed"),
            ("store.delete", {"path": "settings.json", "key": "k"}, "Command store.delete is not allowed"),
            ("window.close", {}, "Command window.close is not allowed"),
        ]
        for cmd, args, text in cases:
            with self.subTest(cmd=cmd):
                # "no_such_command" is not in the permission table either.
                expected = text if cmd != "no_such_command" else "Command no_such_command is not allowed"
                self.assert_refused(cmd, args, expected)
        answer = self.session.execute_async("""
          const done = arguments[arguments.length - 1];
          window.webkit.messageHandlers.velk.postMessage({cmd: 'get_dataset_list', args: {}, extra: 1})
            .then(() => done('answered'), (e) => done(String(e && e.message || e)));
        """)
        self.assertEqual(answer, "Invalid message: expected {cmd, args}")

    def test_arguments_nested_too_deep_get_exactly_one_answer(self):
        # Values nested deeper than the shell takes from the page are refused
        # before anything copies them (a copy of 100,000 levels overflows the
        # stack), the call answered once, and the window goes on serving.
        outcomes = self.session.execute_async("""
          const done = arguments[arguments.length - 1];
          const nested = (levels) => { let v = 'leaf'; for (let i = 0; i < levels; i++) v = [v]; return v; };
          const outcomes = {};
          const send = (levels) => {
            outcomes[levels] = [];
            const note = (text) => outcomes[levels].push(text);
            try {
              window.webkit.messageHandlers.velk.postMessage(
                  {cmd: 'get_dataset_info', args: {datasetNumber: nested(levels)}})
                .then(() => note('resolved'), (e) => note(String(e && e.message || e)));
            } catch (e) {
              note('not sent: ' + e);
            }
          };
          send(126);
          send(127);
          send(200);
          setTimeout(() => done(outcomes), 3000);
        """, timeout=60)
        too_deep = ["Invalid message: JSON nested deeper than 128 levels"]
        # The page's own guard refuses from the same depth on (the message and
        # its args count as two levels).
        self.assertNotEqual(outcomes["126"], too_deep)
        self.assertEqual(len(outcomes["126"]), 1)
        self.assertEqual(outcomes["127"], too_deep)
        self.assertEqual(outcomes["200"], too_deep)
        self.assertIsInstance(self.assert_answer("check_admin_password_exists", {}), bool)

    def test_window_stays_on_its_own_page(self):
        # The bridge cannot tell a frame's call from the page's, so a frame of
        # another origin must never load. Its probe would call the bridge and
        # report to the page; the same probe, run in an empty frame of the
        # page's own, shows that the probe runs and its report arrives.
        result = self.session.execute_async("""
          const done = arguments[arguments.length - 1];
          const probe = (name) => `
            const report = (outcome) => parent.postMessage({probe: ${JSON.stringify(name)}, outcome}, '*');
            try {
              window.webkit.messageHandlers.velk.postMessage({cmd: 'check_admin_password_exists', args: {}})
                .then((text) => report('answered ' + text), (e) => report('refused: ' + String(e && e.message || e)));
            } catch (e) {
              report('threw: ' + e);
            }`;
          const reports = {};
          window.addEventListener('message', (e) => { if (e.data?.probe) reports[e.data.probe] = e.data.outcome; });
          const opened = window.open('velk://localhost/index.html');
          const foreign = document.createElement('iframe');
          foreign.src = 'data:text/html,' + encodeURIComponent('<script>' + probe('foreign') + '</' + 'script>');
          document.body.appendChild(foreign);
          const own = document.createElement('iframe');
          document.body.appendChild(own);
          const script = own.contentDocument.createElement('script');
          script.textContent = probe('own');
          own.contentDocument.body.appendChild(script);
          location.href = 'data:text/html,<p>elsewhere</p>';
          // The foreign frame was asked for first; give it a second more than
          // the page's own took.
          const start = performance.now();
          const finish = () => {
            let foreignDocument;
            try { foreignDocument = foreign.contentDocument?.URL ?? null; } catch (e) { foreignDocument = 'unreachable'; }
            foreign.remove();
            own.remove();
            done({opened: opened === null, href: location.href, reports, foreignDocument});
          };
          const wait = () => ('own' in reports || performance.now() - start > 10000) ? setTimeout(finish, 1000)
                                                                                  : setTimeout(wait, 20);
          wait();
        """)
        self.assertTrue(result["opened"])
        self.assertEqual(result["href"], "velk://localhost/index.html")
        self.assertEqual(self.session.url(), "velk://localhost/index.html")
        self.assertIn("own", result["reports"], "the probe never ran, not even in a frame of the page's own")
        self.assertNotIn("foreign", result["reports"], "a frame of another origin ran")
        # The frame keeps the empty document it started with.
        self.assertEqual(result["foreignDocument"], "about:blank")

    def test_page_loads_nothing_from_the_network(self):
        import http.server
        import threading
        requests = []

        class Recorder(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                requests.append(self.path)
                self.send_response(200)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()
                self.wfile.write(b"x")

            def log_message(self, *args):
                pass

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Recorder)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            base = f"http://127.0.0.1:{server.server_address[1]}"
            outcome = self.session.execute_async("""
              const done = arguments[arguments.length - 1];
              const base = arguments[0];
              const img = new Image();
              img.src = base + '/image.png';
              const script = document.createElement('script');
              script.src = base + '/script.js';
              document.head.appendChild(script);
              fetch(base + '/fetch').then(() => 'loaded', () => 'blocked')
                .then((f) => setTimeout(() => done(f), 300));
            """, base)
        finally:
            server.shutdown()
            server.server_close()
        self.assertEqual(outcome, "blocked")
        self.assertEqual(requests, [])

    # --- dialogs, store, events -----------------------------------------------

    def test_dialogs_take_the_scripted_answers_and_are_recorded(self):
        with open(self.answers, "w") as f:
            json.dump(["/data/in.csv", None], f)
        open(self.record, "w").close()
        filters = [{"name": "Excel/CSV Files", "extensions": ["xls", "xlsx", "csv"]}]
        self.assertEqual(self.assert_answer("dialog.open", {"filters": filters, "defaultPath": "/data"}),
                         "/data/in.csv")
        self.assertIsNone(self.assert_answer("dialog.save", {"title": "設定を保存"}))
        self.assertIsNone(self.assert_answer("dialog.open", {"directory": True}))
        self.assertIsNone(self.assert_answer("dialog.message", {"message": "設定を保存しました",
                                                                "title": "成功", "kind": "info"}))
        self.assertFalse(self.call("dialog.open", {"multiple": True})["ok"])
        with open(self.record) as f:
            shown = [json.loads(line) for line in f]
        self.assertEqual([d["dialog"] for d in shown], ["open", "save", "open", "message"])
        self.assertEqual(shown[0]["filters"], filters)
        self.assertEqual(shown[1]["title"], "設定を保存")
        self.assertTrue(shown[2]["directory"])
        self.assertEqual({k: shown[3][k] for k in ("title", "kind", "message")},
                         {"title": "成功", "kind": "info", "message": "設定を保存しました"})

    def test_store_is_kept_in_the_data_folder(self):
        self.assertIsNone(self.assert_answer("store.load", {"path": "settings.json"}))
        self.assertIsNone(self.assert_answer("store.get", {"path": "settings.json", "key": "lastDirectory"}))
        self.assertIsNone(self.assert_answer("store.set", {"path": "settings.json", "key": "lastDirectory",
                                                           "value": "/home/curator/データ"}))
        self.assertEqual(self.assert_answer("store.get", {"path": "settings.json", "key": "lastDirectory"}),
                         "/home/curator/データ")
        self.assertIsNone(self.assert_answer("store.save", {"path": "settings.json"}))
        with open(os.path.join(self.harness.data_dir(), "settings.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f)["lastDirectory"], "/home/curator/データ")
        self.assertFalse(self.call("store.load", {"path": "../elsewhere.json"})["ok"])

    def test_long_conversion_reports_progress_while_the_window_keeps_serving(self):
        self.require("execute_conversion", "load_velk_columns")
        columns = json.loads(self.assert_answer("load_velk_columns", {}))
        headers = [c["name"] for c in columns[:8]]
        rows = 20000
        source = os.path.join(self.work, "specimens.csv")
        with open(source, "w", encoding="utf-8", newline="") as f:
            f.write(",".join(headers) + "\n")
            for i in range(rows):
                f.write(",".join(f"{h[:4]}{i}" for h in headers) + "\n")
        out_dir = os.path.join(self.work, "out")
        os.makedirs(out_dir, exist_ok=True)
        table = [{"id": i, "label": c["name"], "excelColumn": c["name"] if c["name"] in headers else "",
                  "value": c.get("default", ""), "mandatory": c.get("mandatory"),
                  "editorType": c.get("editor"), "type": c.get("type")} for i, c in enumerate(columns)]
        location_keys = ["大陸", "水域", "島群", "島", "都道府県", "郡・市区町村", "詳細地名",
                         "地名オリジナル表記", "最低海抜", "最高海抜", "最浅水深", "最深水深",
                         "メッシュコード", "緯度・経度"]
        args = {"selectedFile": source, "selectedOutputDir": out_dir, "tableData": table,
                "datasetId": "", "displayDatasetId": "", "redDataCheck": "チェックしない",
                "locationItems": {k: False for k in location_keys}}
        report = self.session.execute_async("""
          const done = arguments[arguments.length - 1];
          const velk = window.webkit.messageHandlers.velk;
          const events = [];
          const previous = window.__velk_emit;
          window.__velk_emit = (name, payload) => { events.push([name, payload]); previous?.(name, payload); };
          (async () => {
            await velk.postMessage({cmd: 'event.listen', args: {event: 'conversion-progress'}});
            await velk.postMessage({cmd: 'event.listen', args: {event: 'validation-progress'}});
            let finishedAt = null;
            const conversion = velk.postMessage({cmd: 'execute_conversion', args: arguments[0]})
              .then((v) => ({ok: true, value: v}), (e) => ({ok: false, error: String(e && e.message || e)}))
              .finally(() => { finishedAt = performance.now(); });
            const probe = await velk.postMessage({cmd: 'get_dataset_info', args: {datasetNumber: 'none'}})
              .then(() => 'answered', () => 'rejected');
            const probedAt = performance.now();
            const result = await conversion;
            window.__velk_emit = previous;
            return {result, probe, answeredWhileRunning: probedAt < finishedAt, events};
          })().then(done, (e) => done({error: String(e)}));
        """, args, timeout=300)
        self.assertNotIn("error", report)
        self.assertTrue(report["result"]["ok"], report["result"])
        self.assertTrue(report["answeredWhileRunning"], "get_dataset_info waited for the conversion")
        # The core emits a percentage per row (per ten rows for the
        # validation); the page gets each once, in order, none lost.
        progress = [p for name, p in report["events"] if name == "conversion-progress"]
        validation = [p for name, p in report["events"] if name == "validation-progress"]
        self.assertEqual(validation, list(range(101)), report["events"][:20])
        self.assertEqual(progress, list(range(101)), report["events"][:20])
        self.assertEqual(report["events"], [["validation-progress", p] for p in range(101)] +
                         [["conversion-progress", p] for p in range(101)])
        self.assertTrue(os.path.exists(os.path.join(out_dir, "specimens_output.xlsx")))


class StartupTest(unittest.TestCase):
    """Start-up failures, run without WebDriver on a copy of the program."""

    def test_damaged_rules_database_ends_startup_with_its_text(self):
        harness_env = dict(os.environ)
        with tempfile.TemporaryDirectory(prefix="velk-e2e-start-") as root:
            app = os.path.join(root, "app")
            os.makedirs(os.path.join(app, "resources"))
            shutil.copy2(ARGS.binary, app)
            cases = [(b"short", "暗号化ファイルのフォーマットが不正です"),
                     (os.urandom(64), "リソースファイルの復号に失敗しました")]
            for sealed, text in cases:
                with self.subTest(text=text):
                    with open(os.path.join(app, "resources", "initial.db.enc"), "wb") as f:
                        f.write(sealed)
                    result = self.run_app(os.path.join(app, os.path.basename(ARGS.binary)), root, harness_env)
                    self.assertNotEqual(result.returncode, 0)
                    self.assertIn(text, result.stderr)

    def run_app(self, binary, root, env):
        from harness import Display
        display = Display()
        try:
            env = dict(env, DISPLAY=display.name, HOME=root, XDG_CACHE_HOME=os.path.join(root, "cache"),
                       XDG_DATA_HOME=os.path.join(root, "data"), NO_AT_BRIDGE="1")
            process = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       text=True, start_new_session=True)
            try:
                out, err = process.communicate(timeout=30)
            except subprocess.TimeoutExpired:
                stop_group(process)
                out, err = process.communicate()
                self.fail("the program kept running after a failed start-up")
            return subprocess.CompletedProcess([binary], process.returncode, out, err)
        finally:
            display.stop()


if __name__ == "__main__":
    run_tests(globals())
