import { describe, expect, it } from 'vitest';
import { applyEntries, entriesByLabel, LOCATION_KEYS, locationItemsAll, settingsFileText } from './settingsFile.js';

const mergeTableData = (rows, entries) => applyEntries(rows, entriesByLabel(entries));

describe('settings file text', () => {
  it('writes the exact layout with keys in order and missing row keys left out', () => {
    const text = settingsFileText({
      selectedFile: '/data/標本.xlsx',
      rows: [
        { id: 0, label: '採集者', excelColumn: 'collector', value: '', defaultValue: '', mandatory: 1 },
        { id: 1, label: 'フラグ', value: true, mandatory: 0 },
      ],
      redDataCheck: '植物',
      locationItems: { 大陸: true, 水域: false },
    });
    expect(text).toBe(
      [
        '{',
        '  "inputFile": "/data/標本.xlsx",',
        '  "tableData": [',
        '    {',
        '      "label": "採集者",',
        '      "excelColumn": "collector",',
        '      "value": ""',
        '    },',
        '    {',
        '      "label": "フラグ",',
        '      "value": true',
        '    }',
        '  ],',
        '  "redDataCheck": "植物",',
        '  "locationItems": {',
        '    "大陸": true,',
        '    "水域": false',
        '  }',
        '}',
      ].join('\n'),
    );
  });

  it('keeps the fourteen locality keys in their fixed order', () => {
    const text = settingsFileText({
      selectedFile: '',
      rows: [],
      redDataCheck: 'チェックしない',
      locationItems: locationItemsAll(false),
    });
    expect(Object.keys(JSON.parse(text).locationItems)).toEqual(LOCATION_KEYS);
    expect(text).toContain('"tableData": [],');
    expect(text.endsWith('}')).toBe(true);
  });
});

describe('merging a loaded mapping', () => {
  const rows = [
    { id: 0, label: 'A', excelColumn: '', value: '', mandatory: 1 },
    { id: 1, label: 'B', excelColumn: 'b', value: 'keep', mandatory: 0 },
    { id: 2, label: 'C', excelColumn: '', value: '' },
  ];

  it('merges by label, last entry wins, unknown labels ignored, order and fields kept', () => {
    const merged = mergeTableData(rows, [
      { label: 'C', excelColumn: 'c1', value: 'first' },
      { label: 'Z', excelColumn: 'z', value: 'z' },
      { label: 'A', excelColumn: 'a', value: 1 },
      { label: 'C', excelColumn: 'c2', value: 'second' },
    ]);
    expect(merged).toEqual([
      { id: 0, label: 'A', excelColumn: 'a', value: 1, mandatory: 1 },
      rows[1],
      { id: 2, label: 'C', excelColumn: 'c2', value: 'second' },
    ]);
  });

  it('an entry without a key leaves that field without a value', () => {
    const [a] = mergeTableData(rows, [{ label: 'A', value: 'v' }]);
    expect(a.excelColumn).toBeUndefined();
    expect(JSON.parse(JSON.stringify(a))).not.toHaveProperty('excelColumn');
  });

  it.each([[{ A: 1 }], ['AB'], [7]])('refuses tableData that is not a list: %j', (value) => {
    expect(() => mergeTableData(rows, value)).toThrow();
  });
});
