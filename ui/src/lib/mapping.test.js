import { describe, expect, it } from 'vitest';
import {
  applyDatasetInfo,
  columnSignature,
  folderOf,
  remapRows,
  rowsFromDefinitions,
  withExcelColumn,
} from './mapping.js';

const catalogue = [
  { editor: 'text', mandatory: 1, name: 'コレクションコード' },
  { default: '非公開', editor: 'list', mandatory: 0, name: '公開1', values: ['公開', '非公開'] },
  { editor: 'list', mandatory: 0, name: '公開2', values: ['公開', '非公開'] },
  { default: true, editor: 'tickCross', mandatory: 0, name: 'フラグ', type: 'boolean' },
  { editor: 'text', mandatory: 0, name: '機関コード' },
  { editor: 'text', mandatory: 0, name: '機関名' },
  { editor: 'text', mandatory: 0, name: '機関名（日本語）' },
  { editor: 'text', mandatory: '1', name: 'データセット略称' },
];

describe('column signature', () => {
  it.each([
    [['b', 'a'], ['a', 'b'], true],
    [['a', 'b'], ['a', 'b', 'c'], false],
    [['A', 'a'], ['a', 'A'], true],
    [[], [], true],
  ])('%j vs %j same=%s', (x, y, same) => {
    expect(columnSignature(x) === columnSignature(y)).toBe(same);
  });

  it('sorts by UTF-16 code units (a surrogate pair before U+FF21) and has no spaces', () => {
    expect(columnSignature(['採集者', 'a b', 'Z', '\uFF21', '\u{1F600}'])).toBe(
      '["Z","a b","採集者","\u{1F600}","\uFF21"]',
    );
  });

  it('does not reorder the list it was given', () => {
    const headers = ['b', 'a'];
    columnSignature(headers);
    expect(headers).toEqual(['b', 'a']);
  });
});

describe('folder of a chosen path', () => {
  it.each([
    ['/home/u/data/specimens.xlsx', '/home/u/data'],
    ['C:\\Users\\u\\specimens.csv', 'C:\\Users\\u'],
    ['C:\\Users\\u/sub/specimens.csv', 'C:\\Users'],
    ['specimens.csv', ''],
    ['/specimens.csv', ''],
  ])('%s -> %s', (path, folder) => {
    expect(folderOf(path)).toBe(folder);
  });
});

describe('mapping rows from the catalogue', () => {
  const rows = rowsFromDefinitions(catalogue);

  it("numbers rows in catalogue order and keeps the definition's fields", () => {
    expect(rows.map((r) => r.id)).toEqual([0, 1, 2, 3, 4, 5, 6, 7]);
    expect(rows[0]).toEqual({
      id: 0,
      label: 'コレクションコード',
      excelColumn: '',
      value: '',
      defaultValue: '',
      mandatory: 1,
      editorType: 'text',
    });
    expect(rows[1]).toMatchObject({
      value: '非公開',
      defaultValue: '非公開',
      editorValues: ['公開', '非公開'],
    });
    expect(rows[3]).toMatchObject({ value: true, defaultValue: true, type: 'boolean' });
    expect(rows[7].mandatory).toBe('1');
  });

  it('maps equal headers, fills the publication rows and resets earlier edits', () => {
    const edited = rows.map((r) => ({ ...r, excelColumn: 'old', value: 'typed' }));
    const mapped = remapRows(edited, ['機関名', '公開1', 'コレクションコード ', 'ﾌﾗｸﾞ']);
    expect(mapped.map((r) => [r.excelColumn, r.value])).toEqual([
      ['', ''], // trailing blank in the header: no match
      ['公開1', ''], // a header feeds the row: its default would override the column
      ['', '公開'], // publication row without a header
      ['', true],
      ['', ''],
      ['機関名', ''],
      ['', ''],
      ['', ''],
    ]);
    expect(edited[5].excelColumn).toBe('old');
  });

  it('fills rows 4 to 7 from dataset information, null as empty', () => {
    const filled = applyDatasetInfo(rows, {
      dataset_id: 'X',
      institution_code: 'NSMT',
      institution_name: null,
      institution_name_japanese: '国立科学館',
      dataset_acronym: 'VP',
    });
    expect(filled.map((r) => r.value)).toEqual(['', '非公開', '', true, 'NSMT', '', '国立科学館', 'VP']);
    expect(applyDatasetInfo(rows.slice(0, 5), { institution_code: 'A' }).map((r) => r.value)).toEqual([
      '',
      '非公開',
      '',
      true,
      'A',
    ]);
  });
});

describe('a row given an input column', () => {
  const licence = { label: 'ライセンス', excelColumn: '', defaultValue: 'CC BY' };
  const flag = { label: 'フラグ', excelColumn: '', defaultValue: true };

  it.each([
    ['the default gives way to a picked column', licence, 'CC BY', 'L', ''],
    ['a typed value keeps overriding the column', licence, 'CC0', 'L', 'CC0'],
    ['an empty value stays empty on another column', { ...licence, excelColumn: 'M' }, '', 'L', ''],
    ['the empty column gives the default back', { ...licence, excelColumn: 'L' }, '', '', 'CC BY'],
    ['a missing value counts as empty', { ...licence, excelColumn: 'L' }, null, '', 'CC BY'],
    ['a typed value outlives the column', { ...licence, excelColumn: 'L' }, 'CC0', '', 'CC0'],
    ['a yes/no default gives way too', flag, true, 'F', ''],
    ['a yes/no row gets its default back', { ...flag, excelColumn: 'F' }, '', '', true],
    ['a no the user chose is a value, not a default', flag, false, 'F', false],
    ['a row without a default stays empty', { label: 'x', excelColumn: 'F' }, '', '', ''],
  ])('%s', (_case, row, value, column, expected) => {
    const before = { ...row, value };
    const next = withExcelColumn(before, column);
    expect(next).toEqual({ ...before, excelColumn: column, value: expected });
    expect(before.value).toBe(value);
  });
});
