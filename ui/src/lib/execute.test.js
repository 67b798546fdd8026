import { describe, expect, it } from 'vitest';
import { executeProcess } from './execute.js';
import { locationItemsAll } from './settingsFile.js';

const rows = [
  { id: 0, label: '必須A', excelColumn: 'a', value: '', defaultValue: '', mandatory: 1, editorType: 'text' },
  { id: 1, label: '任意', excelColumn: '', value: '', defaultValue: '', mandatory: 0, editorType: 'text' },
];

function page(overrides = {}) {
  return {
    selectedFile: '/in/data.csv',
    selectedOutputDir: '/out',
    excelColumns: ['b', 'a'],
    datasetNumber: ' 12',
    displayDatasetId: 'DS-12',
    redDataCheck: 'チェックしない',
    locationItems: locationItemsAll(false),
    skipDataCleaning: true,
    skipDataValidation: false,
    skipRedDataCheck: false,
    ...overrides,
  };
}

// Records everything the run does, in order; `conversion` decides the answer
// and may emit progress events meanwhile.
function fakeUi(conversion, currentRows = rows) {
  const trace = [];
  const handlers = {};
  const ui = {
    log: (...args) =>
      trace.push(['log', args.map((a) => (typeof a === 'string' ? a : JSON.stringify(a))).join(' ')]),
    message: async (text, options) => trace.push(['message', text, options]),
    currentRows: () => currentRows,
    setRunning: (v) => trace.push(['running', v]),
    setProgress: (v) => trace.push(['progress', v]),
    setLastRunSignature: (v) => trace.push(['signature', v]),
    listen: async (event, handler) => {
      handlers[event] = handler;
      return () => {
        delete handlers[event];
        trace.push(['unlisten', event]);
      };
    },
    invoke: async (cmd, args) => {
      trace.push(['invoke', cmd, args]);
      return conversion((event, n) => handlers[event]?.(n));
    },
  };
  return { ui, trace };
}

const states = (trace) => trace.filter(([k]) => k !== 'log');

describe('executeProcess', () => {
  it.each([
    [{ selectedFile: '' }, 'ファイルを選択してください'],
    [{ selectedOutputDir: '' }, '出力ディレクトリを選択してください'],
  ])('stops before sending when %j', async (overrides, text) => {
    const { ui, trace } = fakeUi(async () => null);
    await executeProcess(page(overrides), ui);
    expect(states(trace)).toEqual([['message', text, { title: 'エラー', kind: 'error' }]]);
  });

  it('lists the unfilled mandatory rows and sends nothing', async () => {
    const unfilled = [
      { label: 'X', mandatory: 1, excelColumn: '', value: false, editorType: 'tickCross' },
      { label: 'Y', mandatory: 1, excelColumn: '', value: 0 },
      { label: 'Z', mandatory: 1, value: '' },
    ];
    const { ui, trace } = fakeUi(async () => null, unfilled);
    await executeProcess(page(), ui);
    expect(states(trace)).toEqual([
      [
        'message',
        '以下の必須項目にExcel列または設定値を入力してください:\n\n- X\n- Y\n- Z',
        { title: '必須項目エラー', kind: 'error' },
      ],
    ]);
    expect(trace).toContainEqual(['log', '未入力の必須項目: ["X","Y","Z"]']);
  });

  it('runs: progress from both events, arguments, 100 only after success, then idle', async () => {
    const { ui, trace } = fakeUi(async (emit) => {
      emit('validation-progress', 50);
      emit('validation-progress', 100);
      emit('conversion-progress', 30);
      return null;
    });
    await executeProcess(page(), ui);
    const invoke = trace.find(([k]) => k === 'invoke');
    expect(invoke[2]).toEqual({
      selectedFile: '/in/data.csv',
      selectedOutputDir: '/out',
      tableData: rows,
      datasetId: ' 12',
      displayDatasetId: 'DS-12',
      redDataCheck: 'チェックしない',
      locationItems: locationItemsAll(false),
      skipDataCleaning: true,
      skipDataValidation: false,
      skipRedDataCheck: false,
    });
    expect(states(trace).filter(([k]) => k !== 'invoke')).toEqual([
      ['running', true],
      ['progress', 0],
      ['progress', 50],
      ['progress', 100],
      ['progress', 30],
      ['signature', '["a","b"]'],
      ['progress', 100],
      ['message', '処理が完了しました', { title: '完了', kind: 'info' }],
      ['running', false],
      ['unlisten', 'conversion-progress'],
      ['unlisten', 'validation-progress'],
    ]);
    expect(trace).toContainEqual(['log', '検証進捗: 50 %']);
    expect(trace).toContainEqual(['log', '変換進捗: 30 %']);
  });

  it("a failure shows the core's text after the prefix and keeps the bar and signature", async () => {
    const { ui, trace } = fakeUi(async (emit) => {
      emit('conversion-progress', 40);
      throw 'Failed to read file: no such file';
    });
    await executeProcess(page(), ui);
    expect(states(trace).filter(([k]) => k !== 'invoke')).toEqual([
      ['running', true],
      ['progress', 0],
      ['progress', 40],
      [
        'message',
        '処理中にエラーが発生しました: Failed to read file: no such file',
        { title: 'エラー', kind: 'error' },
      ],
      ['running', false],
      ['unlisten', 'conversion-progress'],
      ['unlisten', 'validation-progress'],
    ]);
  });

  it('always sends the switches as booleans', async () => {
    const { ui, trace } = fakeUi(async () => null);
    await executeProcess(page({ skipDataCleaning: undefined }), ui);
    const [, , args] = trace.find(([k]) => k === 'invoke');
    expect(args.skipDataCleaning).toBe(false);
  });
});
