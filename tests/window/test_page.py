"""End-to-end tests of the page a curator works in, in the real window.

Run: test_page.py --binary PATH --out DIR   (DIR receives the screenshots
"page-*.png"). Native dialogs are answered from a queue file and recorded;
the assertions read the page's DOM and the recorded dialogs.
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
from harness import Harness, invoke, run_tests  # noqa: E402

ARGS = None

# Page helpers, installed once per session: React inputs need the native
# value setter plus an input event; the grid renders only the rows in view,
# so rows are found by scrolling its holder.
HELPERS_JS = """
window.__t = {
  sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
  // Polls `test` until it answers something truthy (or time runs out, when
  // the last answer is given): a loaded machine may need more than a frame.
  async until(test, ms = 5000) {
    const end = performance.now() + ms;
    let value = test();
    while (!value && performance.now() < end) {
      await new Promise((r) => setTimeout(r, 20));
      value = test();
    }
    return value;
  },
  cellText: async (label) => (await window.__t.findRow(label)).querySelectorAll('.tabulator-cell')[2].textContent,
  frame: () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))),
  type(el, text) {
    const proto = el.tagName === 'TEXTAREA' ? HTMLTextAreaElement.prototype
      : el.tagName === 'SELECT' ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, text);
    el.dispatchEvent(new Event('input', {bubbles: true}));
    el.dispatchEvent(new Event('change', {bubbles: true}));
  },
  holder: () => document.querySelector('.mapping-grid .tabulator-tableholder'),
  visibleRows() {
    return [...document.querySelectorAll('.mapping-grid .tabulator-row')].map((row) => {
      const cells = row.querySelectorAll('.tabulator-cell');
      return {row, label: cells[0].textContent, excel: cells[1].textContent.replace(/\\u00a0/g, ''),
              value: cells[2].textContent, background: row.style.backgroundColor};
    });
  },
  async gridRows() {
    const holder = this.holder();
    const seen = new Map();
    for (let top = 0; ; top += holder.clientHeight / 2) {
      holder.scrollTop = top;
      await this.frame();
      for (const r of this.visibleRows()) seen.set(r.label, {label: r.label, excel: r.excel, value: r.value, background: r.background});
      if (holder.scrollTop + holder.clientHeight >= holder.scrollHeight - 1) break;
    }
    holder.scrollTop = 0;
    return [...seen.values()];
  },
  async findRow(label) {
    const holder = this.holder();
    for (let top = 0; ; top += holder.clientHeight / 2) {
      holder.scrollTop = top;
      await this.frame();
      const hit = this.visibleRows().find((r) => r.label === label);
      if (hit) { hit.row.scrollIntoView({block: 'nearest'}); await this.frame(); return hit.row; }
      if (holder.scrollTop + holder.clientHeight >= holder.scrollHeight - 1) return null;
    }
  },
  button: (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text),
};
"""

ASYNC = "const done = arguments[arguments.length - 1];\n"

# Two catalogue columns with a default, and two records whose values differ
# from both defaults, so a default that hides the file's column shows.
DEFAULT_COLUMNS = ("記録の基礎", "ライセンス")
RECORDS = [("HumanObservation", "CC0"), ("FossilSpecimen", "CC BY-NC")]


class PageTest(unittest.TestCase):
    harness = None

    @classmethod
    def setUpClass(cls):
        os.makedirs(ARGS.out, exist_ok=True)
        cls.harness = Harness(ARGS.binary, ARGS.out)

    @classmethod
    def tearDownClass(cls):
        cls.harness.stop()

    def setUp(self):
        # Every test starts from a first start-up: no password, no settings.
        self.harness.fresh_folders()
        self.work = tempfile.mkdtemp(prefix="velk-e2e-page-")
        self.answers = os.path.join(self.work, "dialog-answers.json")
        self.record = os.path.join(self.work, "dialog-record.jsonl")
        self.queue([])
        open(self.record, "w").close()
        self.session = self.harness.open_session(f"--dialog-answers={self.answers}",
                                                 f"--dialog-record={self.record}")
        self.session.execute(HELPERS_JS)
        self.wait_for("document.querySelector('.mapping-grid.tabulator')", "the grid")

    def tearDown(self):
        self.session.delete()
        shutil.rmtree(self.work, ignore_errors=True)

    # --- plumbing -------------------------------------------------------------

    def js(self, script, *args):
        return self.session.execute(script, *args)

    def ajs(self, body, *args, timeout=60):
        """Runs an async function body; its return value is the answer."""
        return self.session.execute_async(
            ASYNC + f"(async () => {{ {body} }})().then(done, (e) => done({{__error: String(e)}}));",
            *args, timeout=timeout)

    def wait_for(self, expression, what, seconds=20):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.js(f"return !!({expression});"):
                return
            time.sleep(0.05)
        self.fail(f"timed out waiting for {what}")

    def command(self, cmd, args=None):
        answer = invoke(self.session, cmd, args)
        if not answer["ok"]:
            self.fail(f"{cmd} failed: {answer['error']}")
        return answer["value"]

    def require(self, *cmds):
        """Fails at once when a command the page needs is missing, rather
        than later while the page waits for its answer."""
        for cmd in cmds:
            answer = invoke(self.session, cmd, {})
            if not answer["ok"] and answer["error"].startswith(f"Command {cmd} "):
                self.fail(f"the page cannot call {cmd}: {answer['error']}")

    def catalogue(self):
        definitions = json.loads(self.command("load_velk_columns"))
        # The page relies on the positions of the first eight.
        self.assertGreaterEqual(len(definitions), 8, "the column catalogue holds fewer than eight columns")
        return definitions

    def queue(self, answers):
        with open(self.answers, "w") as f:
            json.dump(answers, f)

    def dialogs(self, kind=None):
        with open(self.record, encoding="utf-8") as f:
            shown = [json.loads(line) for line in f if line.strip()]
        return [d for d in shown if kind is None or d["dialog"] == kind]

    def messages(self):
        return [(d["title"], d["kind"], d["message"]) for d in self.dialogs("message")]

    def click(self, text):
        self.assertTrue(self.js("const b = __t.button(arguments[0]); if (!b) return false; b.click(); return true;",
                                text), f"no button {text}")

    def text(self, selector):
        return self.js("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", selector)

    def rows(self):
        return self.ajs("return await __t.gridRows();")

    def screenshot(self, name):
        self.ajs("await __t.frame(); return null;")
        with open(os.path.join(ARGS.out, f"page-{name}.png"), "wb") as f:
            f.write(self.session.screenshot_png())

    def write_csv(self, name, headers, rows=()):
        path = os.path.join(self.work, name)
        with open(path, "w", encoding="utf-8", newline="") as f:
            for line in [headers, *rows]:
                f.write(",".join('"' + c.replace('"', '""') + '"' for c in line) + "\r\n")
        return path

    def write_xlsx(self, name, headers, rows=()):
        path = os.path.join(self.work, name)
        script = ("import json,sys,openpyxl\nwb=openpyxl.Workbook()\nws=wb.active\n"
                  "for r in json.loads(sys.argv[2]): ws.append(r)\nwb.save(sys.argv[1])\n")
        result = subprocess.run(["/usr/bin/python3", "-c", script, path, json.dumps([headers, *rows])],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, f"cannot write an xlsx fixture: {result.stderr.strip()}")
        return path

    def choose_input(self, path):
        self.require("get_excel_columns")
        before = len(self.dialogs("open"))
        self.queue([path])
        self.click("ファイルを選択")
        self.wait_for(f"document.body.textContent.includes({json.dumps('選択されたファイル: ' + path)})", "the file")
        self.ajs("await __t.sleep(300); return null;")
        self.assertEqual(len(self.dialogs("open")), before + 1)
        return self.dialogs("open")[-1]

    def choose_output(self, path):
        self.queue([path])
        self.click("出力ディレクトリの選択")
        self.wait_for(f"document.body.textContent.includes({json.dumps('選択されたディレクトリ: ' + path)})", "the folder")

    def wait_for_message(self, count, seconds=120):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            shown = self.messages()
            if len(shown) >= count:
                return shown[count - 1]
            time.sleep(0.1)
        self.fail(f"no message dialog #{count}; shown: {self.messages()}")

    # --- the screen -----------------------------------------------------------

    def test_main_screen_layout_fills_the_window_without_scrolling(self):
        layout = self.js("""
          const box = (s) => { const r = document.querySelector(s).getBoundingClientRect(); return [r.top, r.bottom]; };
          return {buttons: [...document.querySelectorAll('button')].map((b) => b.textContent.trim()),
                  info: document.querySelector('.info-button img').getAttribute('alt'),
                  section: document.querySelector('.section-title').textContent,
                  scroll: [document.documentElement.scrollHeight, window.innerHeight,
                           document.documentElement.scrollWidth, window.innerWidth],
                  container: box('.settings-container'), grid: box('.mapping-grid'),
                  content: box('.settings-content'), run: box('.execute-row'),
                  progress: document.querySelector('.progress-bar-text').textContent,
                  headers: [...document.querySelectorAll('.mapping-grid .tabulator-col-title')].map((e) => e.textContent)};
        """)
        self.assertEqual(layout["buttons"][:8], ["", "ファイルを選択", "出力ディレクトリの選択", "設定を保存",
                                                 "設定の読み込み", "管理者メニュー", "選択", "実行"])
        self.assertEqual(layout["info"], "情報")
        self.assertEqual(layout["section"], "項目マッピング")
        self.assertEqual(layout["progress"], "0%")
        self.assertLessEqual(layout["scroll"][0], layout["scroll"][1], "the page scrolls vertically")
        self.assertLessEqual(layout["scroll"][2], layout["scroll"][3], "the page scrolls sideways")
        self.assertLessEqual(layout["run"][1], layout["scroll"][1])
        # The grid takes the height left in the mapping area (its padding aside).
        self.assertAlmostEqual(layout["grid"][1], layout["content"][1] - 10, delta=2)
        self.screenshot("main")
        definitions = self.catalogue()
        self.assertEqual(layout["headers"], ["項目名", "Excel列", "設定値"])
        rows = self.rows()
        self.assertEqual([r["label"] for r in rows], [d["name"] for d in definitions])
        for row, d in zip(rows, definitions):
            self.assertEqual(row["background"] == "rgb(255, 221, 221)", d["mandatory"] == 1, row)

    def test_red_list_panel_and_about_dialog(self):
        self.assertIsNone(self.text(".radio-group"))
        self.js("document.querySelector('.red-data-toggle').click()")
        self.wait_for("document.querySelector('.radio-group')", "the panel")
        self.assertEqual(self.text(".red-data-toggle-arrow"), "▼")
        self.assertEqual(self.js("return [...document.querySelectorAll('.radio-group label')].map((l) => l.textContent)"),
                         ["植物", "動物", "昆虫", "昆虫・動物", "チェックしない"])
        self.assertEqual(self.js("return document.querySelector('input[name=redDataCheck]:checked').value"), "チェックしない")
        self.click("全てチェック")
        self.wait_for("[...document.querySelectorAll('.checkbox-group input')].every((c) => c.checked)", "ticks")
        self.assertEqual(len(self.js("return [...document.querySelectorAll('.checkbox-group input')]")), 14)
        scroll = self.js("return [document.documentElement.scrollHeight, window.innerHeight]")
        self.assertLessEqual(scroll[0], scroll[1])
        self.screenshot("red-list-panel")
        self.js("document.querySelector('.info-button').click()")
        self.wait_for("document.querySelector('.info-dialog-body')", "the About dialog")
        about = self.js("""
          const body = document.querySelector('.info-dialog-body');
          return {h1: body.querySelector('h1').textContent, p: body.querySelector('p').innerHTML,
                  h2: [...body.querySelectorAll('h2')].map((e) => e.textContent),
                  h3: [...body.querySelectorAll('h3')].map((e) => e.textContent),
                  lists: [...body.querySelectorAll('ul')].map((u) => u.children.length),
                  hr: body.querySelectorAll('hr').length};
        """)
        self.assertEqual(about["h1"], "Velk変換ツール 2026")
        self.assertTrue(about["p"].startswith("<strong>バージョン:</strong> 0.1.0\n<strong>開発:</strong>"), about["p"])
        self.assertEqual(about["h2"], ["著作権", "免責事項", "依存ライブラリのライセンス"])
        self.assertEqual(about["hr"], 3)
        self.assertTrue(about["h3"])
        self.assertEqual(about["lists"], [2] * len(about["h3"]))
        self.screenshot("about")
        self.js("document.querySelector('.info-dialog-content').click()")
        self.assertIsNotNone(self.text(".info-dialog-body"), "a click inside the panel closed it")
        self.js("document.querySelector('.dialog-overlay').click()")
        self.wait_for("!document.querySelector('.info-dialog-body')", "the About dialog to close")

    # --- input files and automatic mapping ------------------------------------

    def test_choosing_csv_then_xlsx_maps_columns_automatically(self):
        names = [d["name"] for d in self.catalogue()]
        csv = self.write_csv("標本.csv", [names[0], names[3], "無関係な列"], [["a", "b", "c"]])
        opened = self.choose_input(csv)
        self.assertEqual(opened["filters"], [{"name": "Excel/CSV Files", "extensions": ["xls", "xlsx", "csv"]}])
        self.assertFalse(opened["directory"])
        rows = {r["label"]: r for r in self.rows()}
        self.assertEqual(rows[names[0]]["excel"], names[0])
        self.assertEqual(rows[names[3]]["excel"], names[3])
        for position in (1, 2):
            self.assertEqual(rows[names[position]]["value"], "公開")
        self.screenshot("csv-mapped")

        xlsx = self.write_xlsx("specimens.xlsx", [names[2], names[5]], [["x", "y"]])
        opened = self.choose_input(xlsx)
        self.assertEqual(opened["defaultPath"], self.work, "the second dialog starts in the first file's folder")
        rows = {r["label"]: r for r in self.rows()}
        self.assertEqual(rows[names[0]]["excel"], "")
        self.assertEqual(rows[names[2]]["excel"], names[2])
        self.assertEqual(rows[names[5]]["excel"], names[5])
        self.assertEqual(rows[names[1]]["value"], "公開")
        choices = self.ajs(f"""
          const row = await __t.findRow({json.dumps(names[0])});
          row.querySelectorAll('.tabulator-cell')[1].click();
          await __t.sleep(200);
          return [...document.querySelectorAll('.tabulator-edit-list-item')].map((e) => e.textContent);
        """)
        self.assertEqual(choices, ["\u00a0", names[2], names[5]])
        with open(os.path.join(self.harness.data_dir(), "settings.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f)["lastDirectory"], self.work)

    # --- dataset number and chooser -------------------------------------------

    def test_dataset_number_fills_rows_and_chooser_steps_through_hits(self):
        self.require("get_dataset_list", "get_dataset_info")
        names = [d["name"] for d in self.catalogue()]
        datasets = self.command("get_dataset_list")
        self.assertTrue(datasets, "the dataset workbook lists no dataset")
        target = datasets[0]
        info = self.command("get_dataset_info", {"datasetNumber": target["dataset_number"]})
        self.ajs(f"""
          const input = document.querySelector('.dataset-id-input');
          let text = '';
          for (const ch of {json.dumps(target["dataset_number"])}) {{ text += ch; __t.type(input, text); await __t.sleep(30); }}
          return null;
        """)
        self.wait_for(f"document.querySelector('.dataset-id-display')?.textContent === "
                      f"{json.dumps('DatasetID: ' + (info['dataset_id'] or ''))}", "the DatasetID")
        self.ajs("await __t.sleep(300); return null;")
        rows = {r["label"]: r["value"] for r in self.rows()}
        for position, field in [(4, "institution_code"), (5, "institution_name"),
                                (6, "institution_name_japanese"), (7, "dataset_acronym")]:
            self.assertEqual(rows[names[position]], info[field] or "", field)
        self.screenshot("dataset-number")
        # Clearing the field clears the DatasetID and keeps the rows.
        self.js("__t.type(document.querySelector('.dataset-id-input'), '')")
        self.wait_for("!document.querySelector('.dataset-id-display')", "the DatasetID to go")
        self.assertEqual({r["label"]: r["value"] for r in self.rows()}[names[4]], info["institution_code"] or "")

        # The chooser: search a keyword that several datasets share.
        keyword = datasets[-1]["institution_name_japanese"] or datasets[-1]["dataset_id"]
        hits = [i for i, d in enumerate(datasets)
                if keyword.lower() in "\t".join(d[k] or "" for k in ("dataset_id", "institution_name_japanese",
                                                                  "title_japanese", "dataset_number",
                                                                  "dataset_acronym")).lower()]
        self.click("選択")
        self.wait_for("document.querySelector('.dataset-table')", "the chooser")
        self.assertEqual(self.js("return document.querySelectorAll('.dataset-table tbody tr').length"), len(datasets))
        self.assertTrue(self.js("return document.querySelector('.dialog-content .dialog-buttons button').disabled"),
                        "選択 is enabled with no row selected")
        self.js("__t.type(document.querySelector('.dataset-search-input'), arguments[0])", keyword.upper())
        statuses = []
        for _ in range(len(hits) + 1):
            self.js("document.querySelector('.dataset-search-row button').click()")
            self.ajs("await __t.frame(); return null;")
            statuses.append([self.text(".dataset-search-status"),
                             self.js("return [...document.querySelectorAll('.dataset-table tbody tr')].findIndex((r) => r.classList.contains('selected'))")])
        expected = [[f"{i % len(hits) + 1} / {len(hits)}", hits[i % len(hits)]] for i in range(len(hits) + 1)]
        self.assertEqual(statuses, expected)
        self.screenshot("dataset-chooser")
        chosen = datasets[statuses[-1][1]]
        self.js("document.querySelector('.dialog-buttons button').click()")
        self.wait_for("!document.querySelector('.dataset-table')", "the chooser to close")
        self.assertEqual(self.js("return document.querySelector('.dataset-id-input').value"), chosen["dataset_number"])
        # Reopened, the chooser keeps the keyword and its status, with no row selected.
        self.click("選択")
        self.wait_for("document.querySelector('.dataset-table')", "the chooser")
        self.assertEqual(self.js("return document.querySelector('.dataset-search-input').value"), keyword.upper())
        self.assertEqual(self.text(".dataset-search-status"), statuses[-1][0])
        self.assertEqual(self.js("return document.querySelectorAll('.dataset-table tr.selected').length"), 0)
        self.click("キャンセル")
        self.wait_for("!document.querySelector('.dataset-table')", "the chooser to close")
        self.click("選択")
        self.wait_for("document.querySelector('.dataset-table')", "the chooser")
        self.assertEqual(self.js("return document.querySelector('.dataset-search-input').value"), "")
        self.assertIsNone(self.text(".dataset-search-status"))

    # --- value editors --------------------------------------------------------

    def test_value_cells_edit_with_each_editor_kind(self):
        definitions = self.catalogue()
        by_editor = {}
        for d in definitions:
            by_editor.setdefault(d["editor"], d)
        samples = {"textarea": ("一行目\n二行目", "textarea.custom-editor-textarea"),
                   "number": ("42", "input.custom-editor-input[type=number]"),
                   "date": ("2024-05-06", "input.custom-editor-input[type=date]"),
                   "input": ("標本番号", "input.custom-editor-input[type=text]")}
        # The shipped catalogue uses every editor kind.
        self.assertLessEqual({*samples, "list", "tickCross"}, set(by_editor))
        for editor, (typed, selector) in samples.items():
            d = by_editor[editor]
            with self.subTest(editor=editor):
                shown = self.ajs(f"""
                  const row = await __t.findRow({json.dumps(d["name"])});
                  row.querySelectorAll('.tabulator-cell')[2].click();
                  await __t.until(() => document.activeElement.matches({json.dumps(selector)}));
                  const el = document.activeElement;
                  if (!el.matches({json.dumps(selector)})) return 'editor is ' + el.outerHTML;
                  if (!el.classList.contains('custom-editor-common')) return 'no common class';
                  __t.type(el, {json.dumps(typed)});
                  el.blur();
                  const name = {json.dumps(d["name"])};
                  const want = {json.dumps(typed)};
                  for (let i = 0; i < 250 && (await __t.cellText(name)) !== want; i++) await __t.sleep(20);
                  return await __t.cellText(name);
                """)
                self.assertEqual(shown, typed)
        d = by_editor["list"]
        self.assertTrue(isinstance(d.get("values"), list) and d["values"], d)
        shown = self.ajs(f"""
          const row = await __t.findRow({json.dumps(d["name"])});
          row.querySelectorAll('.tabulator-cell')[2].click();
          await __t.until(() => document.activeElement.matches('select.custom-editor-select'));
          const el = document.activeElement;
          if (!el.matches('select.custom-editor-select')) return 'editor is ' + el.outerHTML;
          const options = [...el.options].map((o) => o.value);
          const name = {json.dumps(d["name"])};
          const want = {json.dumps(str(d["values"][-1]))};
          __t.type(el, want);
          el.blur();
          for (let i = 0; i < 250 && (await __t.cellText(name)) !== want; i++) await __t.sleep(20);
          return [options, await __t.cellText(name)];
        """)
        self.assertEqual(shown, [[""] + [str(v) for v in d["values"]], str(d["values"][-1])])
        d = by_editor["tickCross"]
        marks = self.ajs(f"""
          const marks = [];
          const name = {json.dumps(d["name"])};
          for (let i = 0; i < 2; i++) {{
            const before = await __t.cellText(name);
            (await __t.findRow(name)).querySelectorAll('.tabulator-cell')[2].click();
            for (let k = 0; k < 250 && (await __t.cellText(name)) === before; k++) await __t.sleep(20);
            marks.push(await __t.cellText(name));
          }}
          return marks;
        """)
        self.assertEqual(sorted(marks), ["✓", "✗"])
        self.screenshot("value-editors")

    # --- settings file --------------------------------------------------------

    def edit_text_cell(self, label, typed):
        return self.ajs(f"""
          const name = {json.dumps(label)};
          const want = {json.dumps(typed)};
          (await __t.findRow(name)).querySelectorAll('.tabulator-cell')[2].click();
          await __t.until(() => document.activeElement.classList.contains('custom-editor-common'));
          const el = document.activeElement;
          if (!el.classList.contains('custom-editor-common')) return 'no editor: ' + el.outerHTML;
          __t.type(el, want);
          el.blur();
          for (let i = 0; i < 250 && (await __t.cellText(name)) !== want; i++) await __t.sleep(20);
          return await __t.cellText(name);
        """)

    def reopen_window(self):
        self.session.delete()
        open(self.record, "w").close()
        self.session = self.harness.open_session(f"--dialog-answers={self.answers}",
                                                 f"--dialog-record={self.record}")
        self.session.execute(HELPERS_JS)
        self.wait_for("document.querySelector('.mapping-grid .tabulator-row')", "the grid rows")

    def load_settings(self, path, count):
        self.queue([path])
        self.click("設定の読み込み")
        return self.wait_for_message(count)

    def test_settings_save_and_load_round_trip(self):
        self.require("write_file", "read_text_file")
        definitions = self.catalogue()
        names = [d["name"] for d in definitions]
        editable = next((d["name"] for d in definitions if d["editor"] in ("text", "textarea")), None)
        self.assertIsNotNone(editable, "the catalogue has no text column")
        self.assertEqual(self.edit_text_cell(editable, "保存する値"), "保存する値")
        self.js("document.querySelector('.red-data-toggle').click()")
        self.wait_for("document.querySelector('.radio-group')", "the panel")
        self.js("document.querySelector('input[name=redDataCheck][value=\"昆虫\"]').click()")
        self.js("document.querySelectorAll('.checkbox-group input')[1].click()")
        saved = os.path.join(self.work, "設定.json")
        self.queue([saved])
        self.click("設定を保存")
        self.assertEqual(self.wait_for_message(1), ("成功", "info", "設定を保存しました"))
        save = self.dialogs("save")[-1]
        self.assertEqual((save["title"], save["filters"]),
                         ("設定を保存", [{"name": "JSON Files", "extensions": ["json"]}]))
        with open(saved, "rb") as f:
            raw = f.read()
        self.assertFalse(raw.endswith(b"\n"))
        self.assertNotIn(b"\r", raw)
        self.assertIn('\n  "tableData": [\n    {\n      "label": ', raw.decode("utf-8"))
        content = json.loads(raw.decode("utf-8"))
        self.assertEqual(list(content), ["inputFile", "tableData", "redDataCheck", "locationItems"])
        self.assertEqual(content["inputFile"], "")
        self.assertEqual(content["redDataCheck"], "昆虫")
        self.assertEqual([k for k, v in content["locationItems"].items() if v], ["水域"])
        self.assertEqual([e["label"] for e in content["tableData"]], names)
        self.assertEqual({e["label"]: e["value"] for e in content["tableData"]}[editable], "保存する値")
        self.assertTrue(all(list(e) == ["label", "excelColumn", "value"] for e in content["tableData"]))

        # A fresh window loads the file back, with an input file added to it.
        content["inputFile"] = "/data/標本.csv"
        content["tableData"][0]["excelColumn"] = "管理番号の列"
        with open(saved, "w", encoding="utf-8") as f:
            json.dump(content, f, ensure_ascii=False)
        self.reopen_window()
        self.assertEqual(self.load_settings(saved, 1), ("成功", "info", "設定を読み込みました"))
        opened = self.dialogs("open")[-1]
        self.assertEqual((opened["title"], opened["filters"]),
                         ("設定を読み込み", [{"name": "JSON Files", "extensions": ["json"]}]))
        self.wait_for("document.body.textContent.includes('選択されたファイル: /data/標本.csv')", "the input path")
        rows = {r["label"]: r for r in self.rows()}
        self.assertEqual(rows[editable]["value"], "保存する値")
        self.assertEqual(rows[names[0]]["excel"], "管理番号の列")
        self.js("document.querySelector('.red-data-toggle').click()")
        self.wait_for("document.querySelector('.radio-group')", "the panel")
        self.assertEqual(self.js("return document.querySelector('input[name=redDataCheck]:checked').value"), "昆虫")
        self.assertEqual(self.js("return [...document.querySelectorAll('.checkbox-group input')].map((c) => c.checked)"),
                         [False, True] + [False] * 12)
        # A file whose mapping is not a list: the input path is taken over, then the failure shows.
        broken = os.path.join(self.work, "broken.json")
        with open(broken, "w") as f:
            f.write('{"inputFile": "/x/other.csv", "tableData": {"a": 1}}')
        self.assertEqual(self.load_settings(broken, 2), ("エラー", "error", "設定の読み込みに失敗しました"))
        self.wait_for("document.body.textContent.includes('選択されたファイル: /x/other.csv')", "the input path")
        self.screenshot("settings-loaded")

    # --- admin lock -----------------------------------------------------------

    def test_admin_password_setup_verify_reset_and_switches(self):
        self.require("check_admin_password_exists", "set_admin_password", "verify_admin_password",
                     "reset_admin_password")
        self.assertFalse(self.command("check_admin_password_exists"), "a first start-up finds a password")

        def dialog_state():
            return self.js("""
              const d = document.querySelector('.password-dialog');
              if (!d) return null;
              return {heading: d.querySelector('h3').textContent,
                      fields: [...d.querySelectorAll('input')].map((i) => [i.type, i.placeholder]),
                      buttons: [...d.querySelectorAll('button')].map((b) => b.textContent),
                      error: d.querySelector('.password-error')?.textContent ?? ''};
            """)

        def fill(*texts):
            self.js("const f = document.querySelectorAll('.password-dialog input');"
                    "arguments[0].forEach((t, i) => __t.type(f[i], t));", list(texts))

        self.click("管理者メニュー")
        self.wait_for("document.querySelector('.password-dialog')", "the password dialog")
        self.assertEqual(dialog_state(), {"heading": "管理者パスワードの設定",
                                          "fields": [["password", "パスワード"], ["password", "パスワード（確認）"]],
                                          "buttons": ["設定", "キャンセル"], "error": ""})
        self.screenshot("password-setup")
        self.click("設定")
        self.wait_for("document.querySelector('.password-error')", "the error")
        self.assertEqual(dialog_state()["error"], "パスワードを入力してください")
        fill("秘密pw", "違う")
        self.click("設定")
        self.wait_for("document.querySelector('.password-error')", "the error")
        self.assertEqual(dialog_state()["error"], "パスワードが一致しません")
        fill("秘密pw", "秘密pw")
        self.click("設定")
        self.wait_for("document.querySelector('.admin-menu-content')", "the admin menu")
        self.assertEqual(self.js("return [...document.querySelectorAll('.admin-menu-content label')].map((l) => l.textContent)"),
                         ["データクリーニングをスキップ", "データバリデーションをスキップ", "レッドデータチェックをスキップ"])
        self.js("document.querySelector('.admin-menu-content input[name=skipDataValidation]').click()")
        self.assertTrue(self.js("return document.querySelector('input[name=skipDataValidation]').checked"))
        self.screenshot("admin-menu")
        self.click("管理者メニューを閉じる")
        self.wait_for("!document.querySelector('.admin-menu-content')", "the menu to close")

        self.click("管理者メニュー")
        self.wait_for("document.querySelector('.password-dialog')", "the password dialog")
        self.assertEqual(dialog_state(), {"heading": "管理者パスワード", "fields": [["password", "パスワード"]],
                                          "buttons": ["認証", "キャンセル", "リセット"], "error": ""})
        self.assertEqual(self.js("return document.activeElement.placeholder"), "パスワード")
        fill("wrong")
        self.click("認証")
        self.wait_for("document.querySelector('.password-error')", "the error")
        self.assertEqual(dialog_state()["error"], "パスワードが正しくありません")
        self.screenshot("password-verify")
        self.click("リセット")
        self.wait_for("document.querySelector('.password-dialog h3').textContent.startsWith('パスワードリセット')", "reset")
        self.assertEqual(dialog_state(), {"heading": "パスワードリセット（現在のパスワードを入力）",
                                          "fields": [["password", "現在のパスワード"]],
                                          "buttons": ["確認", "キャンセル"], "error": ""})
        fill("wrong")
        self.click("確認")
        self.wait_for("document.querySelector('.password-error')", "the error")
        self.assertEqual(dialog_state()["error"], "現在のパスワードが正しくありません")
        self.assertTrue(self.command("check_admin_password_exists"))
        fill("秘密pw")
        self.click("確認")
        self.wait_for("document.querySelector('.password-dialog h3').textContent === '管理者パスワードの設定'", "setup")
        self.assertFalse(self.command("check_admin_password_exists"))
        self.js("document.querySelector('.dialog-overlay').click()")
        self.wait_for("!document.querySelector('.password-dialog')", "the dialog to close")
        self.assertIsNone(self.text(".admin-menu-content"))

    # --- the run --------------------------------------------------------------

    def prepare_run(self, rows=50):
        self.require("execute_conversion", "get_excel_columns")
        definitions = self.catalogue()
        mandatory = [d["name"] for d in definitions if d["mandatory"] == 1]
        headers = mandatory or [definitions[0]["name"]]
        csv = self.write_csv("run.csv", headers, [[f"v{r}-{c}" for c in range(len(headers))] for r in range(rows)])
        out = os.path.join(self.work, "out")
        os.makedirs(out)
        self.choose_input(csv)
        self.choose_output(out)
        return csv, out

    def test_missing_inputs_and_mandatory_rows_are_reported_before_sending(self):
        self.click("実行")
        self.assertEqual(self.wait_for_message(1), ("エラー", "error", "ファイルを選択してください"))
        definitions = self.catalogue()
        self.require("read_text_file")
        # The input path comes from a settings file, so no header is read and
        # every row keeps its default.
        settings = os.path.join(self.work, "input.json")
        with open(settings, "w", encoding="utf-8") as f:
            json.dump({"inputFile": os.path.join(self.work, "in.csv")}, f)
        self.assertEqual(self.load_settings(settings, 2), ("成功", "info", "設定を読み込みました"))
        self.wait_for("document.querySelector('.selected-path')", "the input path")
        self.click("実行")
        self.assertEqual(self.wait_for_message(3), ("エラー", "error", "出力ディレクトリを選択してください"))
        self.choose_output(self.work)
        self.click("実行")
        missing = [d["name"] for d in definitions
                   if d["mandatory"] == 1 and d.get("default") in (None, "", 0, False)]
        self.assertTrue(missing, "every mandatory column has a default")
        title, kind, text = self.wait_for_message(4)
        self.assertEqual((title, kind), ("必須項目エラー", "error"))
        self.assertEqual(text, "以下の必須項目にExcel列または設定値を入力してください:\n\n- " + "\n- ".join(missing))
        self.assertFalse(self.js("return __t.button('実行').disabled"))

    def test_run_shows_progress_and_success(self):
        csv, out = self.prepare_run(rows=3000)
        self.click("実行")
        seen = self.ajs("""
          const seen = [];
          const button = __t.button('実行');
          for (let i = 0; i < 600 && !(seen.length && !button.disabled); i++) {
            seen.push([button.disabled, document.querySelector('.progress-bar-text').textContent]);
            await __t.sleep(50);
          }
          return seen;
        """, timeout=120)
        self.assertTrue(seen[0][0], "the run button stays enabled during the run")
        title, kind, text = self.wait_for_message(1)
        self.assertEqual((title, kind, text), ("完了", "info", "処理が完了しました"), text)
        self.wait_for("!__t.button('実行').disabled", "the button to come back")
        self.assertEqual(self.text(".progress-bar-text"), "100%")
        # Drawn, once its easing is over, as wide as the bar.
        widths = self.ajs("""
          await __t.sleep(400);
          const width = (s) => document.querySelector(s).getBoundingClientRect().width;
          return [width('.progress-bar-fill'), width('.progress-bar-container')];
        """)
        self.assertGreater(widths[1], 100)
        self.assertAlmostEqual(widths[0], widths[1], delta=0.5)
        self.assertIn("run_output.xlsx", os.listdir(out))
        self.screenshot("run-finished")

    def test_run_in_progress_keeps_the_page_working(self):
        csv, out = self.prepare_run(rows=20000)
        self.click("実行")
        self.wait_for("__t.button('実行').disabled", "the run to start", seconds=10)
        self.screenshot("run-in-progress")
        # The page answers while the conversion runs: the red-list panel opens.
        self.js("document.querySelector('.red-data-toggle').click()")
        self.wait_for("document.querySelector('.radio-group')", "the panel during the run", seconds=5)
        self.wait_for_message(1, seconds=300)
        self.wait_for("!__t.button('実行').disabled", "the button to come back")

    def test_failing_run_shows_the_error_prefix(self):
        csv, out = self.prepare_run(rows=5)
        shutil.rmtree(out)
        with open(out, "w") as f:
            f.write("a file where the output folder should be")
        self.click("実行")
        title, kind, text = self.wait_for_message(1)
        self.assertEqual((title, kind), ("エラー", "error"))
        self.assertTrue(text.startswith("処理中にエラーが発生しました: "), text)
        self.assertGreater(len(text), len("処理中にエラーが発生しました: "))
        self.wait_for("!__t.button('実行').disabled", "the button to come back")
        self.assertNotEqual(self.text(".progress-bar-text"), "100%")


    # --- columns with a default -----------------------------------------------

    def prepare_default_columns_run(self):
        """Picks a CSV whose headers are the labels of 記録の基礎 and ライセンス,
        two columns with a default, plus the mandatory columns that have none,
        and an output folder. Answers the converted workbook's path."""
        self.require("execute_conversion", "get_excel_columns")
        definitions = self.catalogue()
        defaults = {d["name"]: d.get("default") for d in definitions}
        self.assertEqual((defaults["記録の基礎"], defaults["ライセンス"]), ("PreservedSpecimen", "CC BY"))
        filler = [d["name"] for d in definitions
                  if d["mandatory"] == 1 and d.get("default") in (None, "") and d["name"] not in DEFAULT_COLUMNS]
        rows = [[*record, *(f"r{r}-{c}" for c in range(len(filler)))] for r, record in enumerate(RECORDS)]
        csv = self.write_csv("records.csv", [*DEFAULT_COLUMNS, *filler], rows)
        out = os.path.join(self.work, "out")
        os.makedirs(out)
        self.choose_input(csv)
        self.choose_output(out)
        return os.path.join(out, "records_output.xlsx")

    def pick_excel_column(self, label, header):
        """Chooses `header` ("" for the empty choice) in the row's Excel列 list;
        answers the row's Excel列 and 設定値 as the grid then shows them."""
        return self.ajs(f"""
          const name = {json.dumps(label)};
          const want = {json.dumps(header)};
          const cells = async () => (await __t.findRow(name)).querySelectorAll('.tabulator-cell');
          const excel = async () => (await cells())[1].textContent.replace(/\\u00a0/g, '');
          (await cells())[1].click();
          const items = () => [...document.querySelectorAll('.tabulator-edit-list-item')];
          await __t.until(() => items().length);
          const item = items().find((e) => e.textContent.replace(/\\u00a0/g, '') === want);
          if (!item) return 'no choice ' + JSON.stringify(want) + ' among ' + JSON.stringify(items().map((e) => e.textContent));
          item.click();
          for (let i = 0; i < 250 && (await excel()) !== want; i++) await __t.sleep(20);
          await __t.frame();
          return [await excel(), await __t.cellText(name)];
        """)

    def convert_records(self, output):
        """Runs the conversion; answers (記録の基礎, ライセンス) of each converted record."""
        self.click("実行")
        self.assertEqual(self.wait_for_message(1), ("完了", "info", "処理が完了しました"))
        script = ("import json,sys,openpyxl\nws=openpyxl.load_workbook(sys.argv[1],read_only=True).active\n"
                  "print(json.dumps([list(r) for r in ws.iter_rows(values_only=True)],default=str))\n")
        result = subprocess.run(["/usr/bin/python3", "-c", script, output], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, f"cannot read the converted workbook: {result.stderr.strip()}")
        header, *records = json.loads(result.stdout)
        at = [header.index(name) for name in DEFAULT_COLUMNS]
        return [tuple(record[i] for i in at) for record in records]

    def test_mapped_headers_feed_columns_that_have_a_default(self):
        output = self.prepare_default_columns_run()
        for n, name in enumerate(DEFAULT_COLUMNS):
            self.ajs("(await __t.findRow(arguments[0])).scrollIntoView({block: 'start'}); return null;", name)
            self.screenshot(f"default-columns-mapped-{n}")
        self.assertEqual(self.convert_records(output), RECORDS, "a default replaced the file's own values")
        rows = {r["label"]: r for r in self.rows()}
        self.assertEqual([(rows[n]["excel"], rows[n]["value"]) for n in DEFAULT_COLUMNS],
                         [(n, "") for n in DEFAULT_COLUMNS])

    def test_excel_column_choice_and_typed_values_on_columns_with_a_default(self):
        output = self.prepare_default_columns_run()
        # Left without a column, the row shows its default again; picked
        # again, the column feeds it.
        self.assertEqual(self.pick_excel_column("ライセンス", ""), ["", "CC BY"])
        self.assertEqual(self.pick_excel_column("ライセンス", "ライセンス"), ["ライセンス", ""])
        # A value the user chose outlasts both choices and wins over the column.
        self.assertEqual(self.edit_text_cell("記録の基礎", "MaterialSample"), "MaterialSample")
        self.assertEqual(self.pick_excel_column("記録の基礎", ""), ["", "MaterialSample"])
        self.assertEqual(self.pick_excel_column("記録の基礎", "記録の基礎"), ["記録の基礎", "MaterialSample"])
        self.assertEqual(self.convert_records(output), [("MaterialSample", licence) for _, licence in RECORDS])


if __name__ == "__main__":
    run_tests(globals())
