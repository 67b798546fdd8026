// The conversion settings file: its exact JSON text and how a loaded file's
// mapping is merged into the current rows.

export const LOCATION_KEYS = [
  '大陸',
  '水域',
  '島群',
  '島',
  '都道府県',
  '郡・市区町村',
  '詳細地名',
  '地名オリジナル表記',
  '最低海抜',
  '最高海抜',
  '最浅水深',
  '最深水深',
  'メッシュコード',
  '緯度・経度',
];

export function locationItemsAll(flag) {
  return Object.fromEntries(LOCATION_KEYS.map((key) => [key, flag]));
}

const SAVED_ROW_KEYS = ['label', 'excelColumn', 'value'];

// Two-space indentation, LF line breaks, no final line break, non-ASCII kept
// as it is: JSON.stringify's own layout. A row key without a value is left out.
export function settingsFileText({ selectedFile, rows, redDataCheck, locationItems }) {
  const tableData = rows.map((row) => {
    const entry = {};
    for (const key of SAVED_ROW_KEYS) {
      if (row[key] !== undefined) entry[key] = row[key];
    }
    return entry;
  });
  return JSON.stringify({ inputFile: selectedFile, tableData, redDataCheck, locationItems }, null, 2);
}

// A part of a loaded file is applied only when it holds something.
export function isPresent(value) {
  return Boolean(value);
}

// A loaded file's mapping entries by label (the last one when a label
// repeats). Fails on a mapping that is not a list of entries.
export function entriesByLabel(entries) {
  if (!Array.isArray(entries)) throw new TypeError('tableData is not a list');
  const byLabel = new Map();
  for (const entry of entries) byLabel.set(entry.label, entry);
  return byLabel;
}

// Rows take the input column and value of the entry with their label; other
// rows and fields stay as they are.
export function applyEntries(rows, byLabel) {
  return rows.map((row) => {
    if (!byLabel.has(row.label)) return row;
    const entry = byLabel.get(row.label);
    return { ...row, excelColumn: entry.excelColumn, value: entry.value };
  });
}
