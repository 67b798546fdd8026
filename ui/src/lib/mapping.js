// Mapping rows of the column grid: how they are made from the column
// catalogue, reset and mapped automatically to an input file's headers, and
// filled from a dataset's information.

// The two publication-status columns sit at these catalogue positions and get
// this value when no input header feeds them.
const PUBLICATION_POSITIONS = [1, 2];
export const PUBLICATION_VALUE = '公開';

// Catalogue positions filled from the dataset information, in this order.
const DATASET_INFO_FIELDS = [
  [4, 'institution_code'],
  [5, 'institution_name'],
  [6, 'institution_name_japanese'],
  [7, 'dataset_acronym'],
];

// Two header lists describe the same column set when their signatures match,
// whatever the order of their headers. Default sort compares UTF-16 code units.
export function columnSignature(headers) {
  return JSON.stringify([...headers].sort());
}

// The folder part of a chosen path; a Windows separator anywhere wins over "/".
export function folderOf(path) {
  const back = path.lastIndexOf('\\');
  if (back >= 0) return path.slice(0, back);
  const slash = path.lastIndexOf('/');
  if (slash >= 0) return path.slice(0, slash);
  return '';
}

export function rowsFromDefinitions(definitions) {
  return definitions.map((def, i) => {
    const value = 'default' in def ? def.default : '';
    const row = {
      id: i,
      label: def.name,
      excelColumn: '',
      value,
      defaultValue: value,
      mandatory: def.mandatory,
      editorType: def.editor,
    };
    if ('values' in def) row.editorValues = def.values;
    if ('type' in def) row.type = def.type;
    return row;
  });
}

// The row fed by `excelColumn` ("" for none). The conversion takes a row's
// non-empty value before its input column, so a default still in place would
// hide the column on every record: a row that gets a column drops it, and a
// row left without one takes it back while its value is empty. Any other
// value (typed, loaded from a settings file, filled from a dataset) stays and
// keeps overriding the column.
export function withExcelColumn(row, excelColumn) {
  const defaultValue = row.defaultValue ?? '';
  let { value } = row;
  if (excelColumn !== '') {
    if (value === defaultValue) value = '';
  } else if (value === '' || value === null || value === undefined) {
    value = defaultValue;
  }
  return { ...row, excelColumn, value };
}

// Resets every row to its default and maps headers equal to a row's label;
// a mapped row gives up its default to the header.
export function remapRows(rows, headers) {
  const known = new Set(headers);
  return rows.map((row, i) => {
    const reset = { ...row, excelColumn: '', value: row.defaultValue ?? '' };
    if (known.has(row.label)) return withExcelColumn(reset, row.label);
    if (PUBLICATION_POSITIONS.includes(i)) reset.value = PUBLICATION_VALUE;
    return reset;
  });
}

export function applyDatasetInfo(rows, info) {
  const next = rows.map((row) => ({ ...row }));
  for (const [position, field] of DATASET_INFO_FIELDS) {
    if (position < next.length) next[position].value = info[field] ?? '';
  }
  return next;
}
