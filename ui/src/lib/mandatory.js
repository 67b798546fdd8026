// The check made before a conversion: every mandatory mapping row needs an
// input column or a value.

export const MISSING_MANDATORY_TITLE = '必須項目エラー';

export function isMandatory(row) {
  return row.mandatory === 1;
}

export function isUnfilled(row) {
  const column = row.excelColumn;
  const value = row.value;
  const noColumn = column === undefined || column === null || column === '';
  const noValue = value === undefined || value === null || value === '' || value === 0 || value === false;
  return noColumn && noValue;
}

// Returns the console line of every row and the labels that block the run.
export function checkMandatoryRows(rows) {
  const lines = [];
  const missing = [];
  for (const row of rows) {
    const mandatory = isMandatory(row);
    const empty = isUnfilled(row);
    lines.push(
      `行: ${row.label}, 必須: ${mandatory}, Excel列: ${row.excelColumn}, 設定値: ${row.value}, 空: ${empty}`,
    );
    if (mandatory && empty) missing.push(row.label);
  }
  return { lines, missing };
}

export function missingMandatoryMessage(labels) {
  return `以下の必須項目にExcel列または設定値を入力してください:\n\n- ${labels.join('\n- ')}`;
}
