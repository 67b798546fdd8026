import { describe, expect, it } from 'vitest';
import { columnSignature, rowsFromDefinitions } from '../lib/mapping.js';
import { entriesByLabel, LOCATION_KEYS } from '../lib/settingsFile.js';
import { initialPageState, pageReducer } from './pageState.js';

// Eight columns, so that the publication positions (1, 2) and the dataset
// positions (4 to 7) exist; ライセンス has a default that a mapped header drops.
const CATALOGUE = [
  { name: '管理番号', mandatory: 1, editor: 'input' },
  { name: '公開1', mandatory: 1, editor: 'list', values: ['公開', '非公開'], default: '非公開' },
  { name: '公開2', mandatory: 1, editor: 'list', values: ['公開', '非公開'], default: '非公開' },
  { name: 'ライセンス', mandatory: 0, editor: 'input', default: 'CC BY' },
  { name: '機関コード', mandatory: 1, editor: 'input' },
  { name: '機関名', mandatory: 1, editor: 'input' },
  { name: '機関名(日本語)', mandatory: 0, editor: 'input' },
  { name: '略称', mandatory: 0, editor: 'input' },
];
const INFO = {
  dataset_id: 'DS-7',
  institution_code: 'NMX',
  institution_name: 'Museum X',
  institution_name_japanese: null,
  dataset_acronym: 'MX-ins',
};

const headers = (...names) => ({ type: 'headersLoaded', headers: names, signature: columnSignature(names) });
const edit = (id, field, value) => ({ type: 'cellEdited', id, field, value });
const typedNumber = (text) => ({ type: 'datasetNumberEntered', text });
const datasetFound = { type: 'datasetInfoApplied', datasetId: INFO.dataset_id, info: INFO };
const ranWith = (...names) => ({ type: 'runSucceeded', signature: columnSignature(names) });

function after(...actions) {
  const start = pageReducer(initialPageState(), { type: 'catalogueLoaded', rows: rowsFromDefinitions(CATALOGUE) });
  return actions.reduce(pageReducer, start);
}

// Each row as [label, excelColumn, value].
const shown = (state) => state.rows.map((row) => [row.label, row.excelColumn, row.value]);

describe('loading an input file’s headers', () => {
  const mappedAB = [
    ['管理番号', '管理番号', ''],
    ['公開1', '', '公開'],
    ['公開2', '', '公開'],
    ['ライセンス', 'ライセンス', ''],
    ['機関コード', '', ''],
    ['機関名', '', ''],
    ['機関名(日本語)', '', ''],
    ['略称', '', ''],
  ];
  const typedAway = [edit(0, 'value', '手入力'), typedNumber('7'), datasetFound];

  it.each([
    ['the first file maps by label and drops a typed dataset', typedAway, ['管理番号', 'ライセンス'], mappedAB, ''],
    [
      'the same set in another order keeps the dataset but maps afresh',
      [headers('管理番号', 'ライセンス'), ...typedAway],
      ['ライセンス', '管理番号'],
      mappedAB,
      '7',
    ],
    [
      'another set after a run drops the dataset and maps afresh',
      [headers('管理番号', 'ライセンス'), ranWith('管理番号', 'ライセンス'), ...typedAway],
      ['管理番号', 'ライセンス', '備考'],
      mappedAB,
      '',
    ],
    [
      'labels match only exactly, and a mapped publication row takes its header instead of 公開',
      [],
      ['管理番号 ', 'らいせんす', '公開1'],
      [
        ['管理番号', '', ''],
        ['公開1', '公開1', ''],
        ['公開2', '', '公開'],
        ['ライセンス', '', 'CC BY'],
        ...mappedAB.slice(4),
      ],
      '',
    ],
  ])('%s', (_case, before, names, rows, datasetNumber) => {
    const state = after(...before, headers(...names));
    expect(shown(state)).toEqual(rows);
    expect([state.datasetNumber, state.displayDatasetId]).toEqual(
      datasetNumber === '' ? ['', ''] : [datasetNumber, INFO.dataset_id],
    );
    expect(state.excelColumns).toEqual(names);
    expect(state.columnsBuilt).toBe(true);
  });

  it('keeps the whole mapping for the column set of the last run', () => {
    const before = after(headers('管理番号', 'ライセンス'), ranWith('管理番号', 'ライセンス'), ...typedAway);
    const state = pageReducer(before, headers('ライセンス', '管理番号'));
    expect(state.rows).toBe(before.rows);
    expect(state.rowsReplaced).toBe(before.rowsReplaced);
    expect([state.datasetNumber, state.displayDatasetId]).toEqual(['7', INFO.dataset_id]);
    // Only the choices of Excel列 follow the new file.
    expect(state.excelColumns).toEqual(['ライセンス', '管理番号']);
  });
});

describe('a cell edited in the grid', () => {
  const licence = (state) => state.rows[3];

  it.each([
    ['a picked column drops the default', [edit(3, 'excelColumn', 'L')], 'L', ''],
    ['a picked column leaves a typed value', [edit(3, 'value', 'CC0'), edit(3, 'excelColumn', 'L')], 'L', 'CC0'],
    [
      'the empty choice brings the default back',
      [edit(3, 'excelColumn', 'L'), edit(3, 'excelColumn', '')],
      '',
      'CC BY',
    ],
    ['the empty choice keeps a typed value', [edit(3, 'value', 'CC0'), edit(3, 'excelColumn', '')], '', 'CC0'],
    ['a yes/no value is kept as the grid committed it', [edit(3, 'value', false)], '', false],
  ])('%s', (_case, edits, excelColumn, value) => {
    const row = licence(after(...edits));
    expect([row.excelColumn, row.value]).toEqual([excelColumn, value]);
  });

  it('changes that row alone and does not count as replacing the rows', () => {
    const before = after();
    const state = pageReducer(before, edit(3, 'excelColumn', 'L'));
    expect(state.rowsReplaced).toBe(before.rowsReplaced);
    expect(state.rows.filter((row, i) => row !== before.rows[i])).toEqual([licence(state)]);
    expect(licence(before)).toMatchObject({ excelColumn: '', value: 'CC BY' });
  });

  it('leaves the rows alone for a row that is not there', () => {
    const before = after();
    expect(pageReducer(before, edit(99, 'value', 'x'))).toBe(before);
  });
});

describe('the dataset number', () => {
  const filled = (state) => state.rows.slice(4).map((row) => row.value);
  const FILLED = ['NMX', 'Museum X', '', 'MX-ins'];
  const found = [typedNumber('7'), datasetFound];

  it.each([
    ['an answer fills positions 4 to 7, a null field as empty', found, 'DS-7', FILLED],
    ['a blank number clears the DatasetID and keeps the rows', [...found, typedNumber('  ')], '', FILLED],
    ['a failed look-up clears the DatasetID and keeps the rows', [...found, { type: 'datasetInfoFailed' }], '', FILLED],
    ['a partial number leaves the DatasetID until its answer', [...found, typedNumber('71')], 'DS-7', FILLED],
  ])('%s', (_case, actions, datasetId, values) => {
    const state = after(...actions);
    expect(state.displayDatasetId).toBe(datasetId);
    expect(filled(state)).toEqual(values);
  });

  it('fills the rows as they are when the answer arrives, edits included', () => {
    const state = after(typedNumber('7'), edit(0, 'value', '後から'), datasetFound);
    expect(state.rows[0].value).toBe('後から');
    expect(filled(state)).toEqual(FILLED);
  });
});

describe('a loaded settings file', () => {
  it('replaces the mapping by label and leaves the other rows and fields', () => {
    const before = after(headers('管理番号'), edit(7, 'value', '略'));
    const entries = entriesByLabel([
      { label: 'ライセンス', excelColumn: 'lic', value: '' },
      { label: '管理番号', value: 'X' },
      { label: '知らない列', excelColumn: 'z', value: 'z' },
    ]);
    const state = pageReducer(before, { type: 'settingsMappingLoaded', entries });
    expect(state.rowsReplaced).toBe(before.rowsReplaced + 1);
    expect(shown(state)).toEqual([
      ['管理番号', undefined, 'X'],
      ...shown(before).slice(1, 3),
      ['ライセンス', 'lic', ''],
      ...shown(before).slice(4),
    ]);
    expect(state.rows[3]).toMatchObject({ id: 3, defaultValue: 'CC BY', mandatory: 0, editorType: 'input' });
  });

  it('takes the input path without the folder, and the flags whole', () => {
    const before = after({ type: 'inputFileChosen', path: '/a/in.csv', folder: '/a' });
    const state = [
      { type: 'settingsInputFileLoaded', path: '/b/other.csv' },
      { type: 'settingsLocationItemsLoaded', items: { 水域: true } },
    ].reduce(pageReducer, before);
    expect([state.selectedFile, state.lastDirectory]).toEqual(['/b/other.csv', '/a']);
    expect(state.locationItems).toEqual({ 水域: true });
    expect(Object.keys(pageReducer(state, { type: 'allLocationItemsSet', flag: true }).locationItems)).toEqual(
      LOCATION_KEYS,
    );
  });
});

describe('the dataset chooser', () => {
  const LIST = [
    { dataset_id: 'A-1', dataset_number: '1' },
    { dataset_id: 'B-2', dataset_number: '2' },
    { dataset_id: 'A-3', dataset_number: '3' },
  ];
  const search = (text) => [{ type: 'searchTextChanged', text }, { type: 'searchRequested' }];
  const where = (state) => [state.chooser.open, state.chooser.selected, state.search.text, state.search.cursor];

  it.each([
    ['a search selects the first hit', [...search('a-')], [true, 0, 'a-', 0]],
    ['searching again steps to the next hit', [...search('a-'), { type: 'searchRequested' }], [true, 2, 'a-', 1]],
    ['a search without a hit changes nothing', [...search('a-'), ...search('zz')], [true, 0, 'zz', -1]],
    [
      'choosing keeps the search for the next opening',
      [...search('a-'), { type: 'chooserConfirmed' }],
      [false, 0, 'a-', 0],
    ],
    ['cancelling forgets the search', [...search('a-'), { type: 'chooserCancelled' }], [false, 0, '', -1]],
    [
      'reopening clears the selection and keeps the search',
      [...search('a-'), { type: 'chooserConfirmed' }, { type: 'chooserOpened', list: LIST }],
      [true, null, 'a-', 0],
    ],
  ])('%s', (_case, actions, expected) => {
    expect(where(after({ type: 'chooserOpened', list: LIST }, ...actions))).toEqual(expected);
  });
});

it('refuses an action it does not know', () => {
  expect(() => pageReducer(initialPageState(), { type: 'fileChosn' })).toThrow(/fileChosn/);
});
