#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz harnesses: one folder per harness
under --out, each file a small valid input of that harness's kind. The seeds
come from three places: workbooks and texts written here, the reader and
template fixtures of the tests, and the resources the build made (the
error-summary template, the plain dataset and red-list workbooks, sealed
files). Run with a Python that has openpyxl (the Debian one)."""

import argparse
import ctypes
import ctypes.util
import datetime
import hashlib
import io
import json
import pathlib
import shutil
import zipfile
import zlib

import openpyxl

RELS_SEPARATOR = b"\n--workbook-rels--\n"  # as the workbook harness splits its input


def workbook_bytes(fill):
    book = openpyxl.Workbook()
    fill(book)
    out = io.BytesIO()
    book.save(out)
    return out.getvalue()


def specimen_sheet(book):
    sheet = book.active
    sheet.title = "標本"
    sheet.append(["和名", "学名", "採集日", "個体数", "緯度", "確認済", "備考"])
    sheet.append(["ヤマザクラ", "Cerasus jamasakura", datetime.datetime(2024, 4, 1), 3, 35.6895, True, None])
    sheet.append(["ｶﾀｸﾘ", "Erythronium japonicum", datetime.date(1999, 12, 31), 1, -0.5, False, "=A2"])
    sheet["G3"].number_format = "yyyy/mm/dd"
    sheet["H5"] = "離れたセル"


def several_sheets(book):
    book.active.title = "first"
    book.active.append(["a", 1, 2.5])
    second = book.create_sheet("二枚目")
    second.append(["wamei", "hokkaido", "tokyo"])
    second.append(["ヤマザクラ", "CR", "VU"])
    book.create_sheet("empty")


def date_formats(book):
    sheet = book.active
    sheet.append(["date", "time", "datetime", "percent"])
    sheet.append([datetime.date(2001, 2, 3), datetime.time(13, 45), datetime.datetime(1900, 3, 1, 6, 0), 0.25])
    sheet["D2"].number_format = "0%"
    sheet["B2"].number_format = "h:mm AM/PM"


def dataset_sheet(book):
    sheet = book.active
    sheet.append(["DatasetID", "Title", "DatasetNumber", "InstitutionCode", "InstitutionName(Japanese)",
                  "DatasetAcronym", "InstitutionNumber", "Title(Japanese)", "InstitutionName"])
    sheet.append(["id-1", "Plants", "1", "KCM", "北浜博物館", "KCM-PL", "101", "植物標本", "Kitahama"])
    sheet.append(["id-2", "Insects", 2, "KCM", "北浜博物館", "KCMIN", 101, "昆虫標本", "Kitahama"])


def red_list_sheet(book):
    sheet = book.active
    sheet.title = "植物"
    sheet.append(["wamei", "japanese_name_base", "scientific_name_base", "category", "hokkaido", "tokyo",
                  "okinawa", "redlist_open_flag"])
    sheet.append(["ヤマザクラ", "ヤマザクラ", "Cerasus jamasakura", "VU", "CR", "-", "EN", "1"])
    sheet.append(["カタクリ", "カタクリ", "Erythronium japonicum", "-", "-", "NT", None, "0"])


def stored_copy(data):
    """The same package with every entry stored instead of deflated."""
    out = io.BytesIO()
    with zipfile.ZipFile(io.BytesIO(data)) as src, zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as dst:
        for info in src.infolist():
            dst.writestr(info.filename, src.read(info.filename))
    return out.getvalue()


def workbooks(source, build):
    """Name -> bytes of every xlsx seed."""
    made = {
        "specimens.xlsx": workbook_bytes(specimen_sheet),
        "several_sheets.xlsx": workbook_bytes(several_sheets),
        "date_formats.xlsx": workbook_bytes(date_formats),
        "dataset.xlsx": workbook_bytes(dataset_sheet),
        "red_list.xlsx": workbook_bytes(red_list_sheet),
    }
    made["specimens_stored.xlsx"] = stored_copy(made["specimens.xlsx"])
    for path in sorted((source / "tests" / "fixtures" / "xlsx").glob("*.xlsx")):
        made["fixture_" + path.name] = path.read_bytes()
    stage = build / "stage" / "resources"
    for path in sorted(stage.rglob("*.xlsx")):
        made["resource_" + path.name] = path.read_bytes()
    return made


def part_seeds(books):
    """Per part harness: the matching parts of every workbook seed."""
    parts = {"xlsx_sheet": {}, "xlsx_shared_strings": {}, "xlsx_workbook": {}, "xlsx_styles": {}}
    for name, data in books.items():
        try:
            archive = zipfile.ZipFile(io.BytesIO(data))
            entries = {entry: archive.read(entry) for entry in archive.namelist()}
        except (zipfile.BadZipFile, NotImplementedError, ValueError):
            continue  # the hostile fixtures
        stem = name.rsplit(".", 1)[0]
        for entry, content in sorted(entries.items()):
            if entry.startswith("xl/worksheets/") and entry.endswith(".xml") and len(content) <= 256 * 1024:
                parts["xlsx_sheet"][stem + "_" + entry.rsplit("/", 1)[1]] = content
        if "xl/sharedStrings.xml" in entries:
            parts["xlsx_shared_strings"][stem + ".xml"] = entries["xl/sharedStrings.xml"]
        if "xl/styles.xml" in entries:
            parts["xlsx_styles"][stem + ".xml"] = entries["xl/styles.xml"]
        if "xl/workbook.xml" in entries:
            rels = entries.get("xl/_rels/workbook.xml.rels", b"")
            parts["xlsx_workbook"][stem + ".xml"] = entries["xl/workbook.xml"] + RELS_SEPARATOR + rels
    # The harnesses of the reads in pieces take the same parts.
    for harness in ("xlsx_sheet", "xlsx_shared_strings"):
        parts[harness + "_pieces"] = parts[harness]
    return parts


def csv_texts():
    text = "和名,学名,採集日,個体数\r\nヤマザクラ,\"Cerasus \"\"jamasakura\"\"\",2024/04/01,3\r\n" \
           "カタクリ,\"Erythronium\njaponicum\",1999-12-31,\r\n\r\n,,,\r\n"
    return {
        "utf8.csv": text.encode("utf-8"),
        "utf8_bom.csv": b"\xef\xbb\xbf" + text.encode("utf-8"),
        "utf16le_bom.csv": b"\xff\xfe" + text.encode("utf-16-le"),
        "utf16be_bom.csv": b"\xfe\xff" + text.encode("utf-16-be"),
        "shift_jis.csv": text.encode("shift_jis"),
        "halfwidth_kana.csv": "ｶﾀｸﾘ,ｱｲｳ\nx,y\n".encode("shift_jis"),
        "ragged.csv": b"a,b,c\n1,2\n",
        "lone_cr.csv": b"a,b\r1,2\r\"3\r\",4",
        "empty_lines.csv": b"\n\n\r\n",
        "unterminated_quote.csv": b"a,\"b\n1,2\n",
    }


def decoder_texts():
    seeds = dict(csv_texts())
    seeds.update({
        "utf8_edges.bin": "\u0080\u07ff\u0800\uffff\U00010000\U0010ffff".encode("utf-8"),
        "utf8_bad.bin": b"\xc0\xaf\xe0\x80\xbf\xed\xa0\x80\xf4\x90\x80\x80\xff",
        "surrogates_le.bin": b"\x3d\xd8\x00\xde\x00\xd8\x41\x00\x00\xdc\x41",
        "shift_jis_cut.bin": "表示".encode("shift_jis")[:-1],
        "shift_jis_eudc.bin": b"\xf0\x40\xf9\xfc\x81\x7f\xa0\xe0\xff",
    })
    return seeds


def command_messages():
    row = {"id": 1, "label": "和名", "excelColumn": "和名", "value": "", "mandatory": True,
           "editorType": "list", "editorValues": "[\"a\",\"b\"]", "type": "text"}
    conversion = {"selectedFile": "/data/標本.xlsx", "selectedOutputDir": "/data/out",
                  "tableData": [row, [2, "採集日", "採集日", None, False, None, None, "date"]],
                  "datasetId": "1", "displayDatasetId": "id-1", "redDataCheck": "植物",
                  "locationItems": {"大陸": True, "都道府県": False, "詳細地名": True},
                  "skipDataCleaning": False, "skipDataValidation": None, "skipRedDataCheck": True}
    messages = {
        "execute_conversion.json": {"cmd": "execute_conversion", "args": conversion},
        "write_file.json": {"cmd": "write_file", "args": {"path": "/tmp/x.tsv", "contents": [0, 65, 255, 10]}},
        "numbers.json": {"cmd": "write_file", "args": {"path": "", "contents": [1.0, -0.0, 1e308, 18446744073709551615]}},
        "plain_args.json": {"path": "a", "contents": []},
    }
    seeds = {name: json.dumps(value, ensure_ascii=False).encode("utf-8") for name, value in messages.items()}
    seeds["escapes.json"] = b'{"path":"\\u00e9\\ud83d\\ude00\\n","contents":[]}'
    return seeds


def cheap_password_hash():
    """An Argon2id PHC string of "velk-admin" at the lowest costs libsodium
    allows, so the settings harness can verify it quickly."""
    sodium = ctypes.CDLL(ctypes.util.find_library("sodium") or "libsodium.so.23")
    if sodium.sodium_init() < 0:
        raise SystemExit("libsodium does not start")
    out = ctypes.create_string_buffer(128)
    password = b"velk-admin"
    algorithm_argon2id13 = 2
    if sodium.crypto_pwhash_str_alg(out, password, ctypes.c_ulonglong(len(password)), ctypes.c_ulonglong(1),
                                    ctypes.c_size_t(8192), ctypes.c_int(algorithm_argon2id13)) != 0:
        raise SystemExit("libsodium could not hash")
    return out.value.decode()


def settings_files():
    stored = cheap_password_hash()
    values = {
        "with_hash.json": {"admin_password_hash": stored, "theme": "dark"},
        "wrong_hash.json": {"admin_password_hash": stored.replace("$argon2id$", "$argon2i$")},
        "not_string.json": {"admin_password_hash": 12},
        "empty.json": {},
        "nested.json": {"window": {"size": [1280, 1024], "maximised": False}, "recent": ["/a.xlsx", None]},
    }
    seeds = {name: json.dumps(value).encode() for name, value in values.items()}
    seeds["not_object.json"] = b"[1,2,3]"
    return seeds


def sealed_files(build):
    seeds = {}
    for path in sorted((build / "resources").rglob("*.enc")):
        if path.stat().st_size <= 64 * 1024:
            seeds[path.name] = path.read_bytes()
    seeds["short.enc"] = bytes(range(11))
    seeds["nonce_only.enc"] = bytes(range(28))
    return seeds


def sheet_rows():
    """Sheet XML long enough for the compressor to cut it into several blocks."""
    return "".join(f'<row r="{r}"><c r="A{r}"><v>{r * 7919 % 1000}</v></c><c r="B{r}" t="inlineStr">'
                   f'<is><t>ヤマネ {r * r}</t></is></c></row>' for r in range(1, 4000)).encode("utf-8")


def deflate_streams(texts):
    """Raw deflate streams of every block kind: dynamic, fixed-code, stored
    (level 0 and the empty ones a sync flush ends with)."""
    seeds = {}
    for name, data in texts.items():
        for level, strategy, tag in ((0, zlib.Z_DEFAULT_STRATEGY, "stored"), (6, zlib.Z_DEFAULT_STRATEGY, "dynamic"),
                                     (9, zlib.Z_FIXED, "fixed"), (6, zlib.Z_HUFFMAN_ONLY, "huffman")):
            compressor = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
            half = len(data) // 2
            stream = compressor.compress(data[:half]) + compressor.flush(zlib.Z_SYNC_FLUSH)
            seeds[f"{name}_{tag}"] = stream + compressor.compress(data[half:]) + compressor.flush()
    seeds["empty_final_stored"] = b"\x01\x00\x00\xff\xff"
    return seeds


def write(folder, seeds):
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for name, data in seeds.items():
        # Names from hashes keep the folder free of clashes and odd characters.
        digest = hashlib.sha1(data).hexdigest()[:12]
        (folder / (pathlib.Path(name).stem[:40] + "-" + digest)).write_bytes(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", type=pathlib.Path, required=True)
    parser.add_argument("--build", type=pathlib.Path, required=True)
    parser.add_argument("--out", type=pathlib.Path, required=True)
    args = parser.parse_args()

    books = workbooks(args.source, args.build)
    template = args.build / "resources" / "error_summary_template.xlsx"
    templates = {name: data for name, data in books.items() if not name.startswith("fixture_hostile")}
    if template.exists():
        templates["error_summary_template.xlsx"] = template.read_bytes()
    dataset = {n: d for n, d in books.items() if "dataset" in n}
    red_lists = {n: d for n, d in books.items() if "red_list" in n or "rdb_" in n or "hozonhou" in n}

    corpora = {
        "xlsx_file": books,
        "csv_file": csv_texts(),
        "text_decoders": decoder_texts(),
        "xlsx_template": templates,
        "sealed_resource": sealed_files(args.build),
        "dataset_workbook": dataset,
        "red_list_workbook": red_lists,
        "command_args": command_messages(),
        "settings_store": settings_files(),
        "deflate_blocks": deflate_streams({**csv_texts(), **command_messages(), "sheet_rows": sheet_rows()}),
    }
    corpora.update(part_seeds(books))
    for harness, seeds in corpora.items():
        write(args.out / harness, seeds)


if __name__ == "__main__":
    main()
