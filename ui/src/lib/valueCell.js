// How the grid's value cell shows, toggles and starts editing a row's value.

export const TICK_CROSS = 'tickCross';

export function isTicked(value) {
  return value === true || value === 'true' || value === 1;
}

function isCrossed(value) {
  return value === false || value === 'false' || value === 0;
}

// The text a value cell shows for a row.
export function displayText(row, value) {
  if (row.editorType === TICK_CROSS) {
    if (isTicked(value)) return '✓';
    if (isCrossed(value)) return '✗';
  }
  if (value === undefined || value === null) return '';
  return typeof value === 'object' ? JSON.stringify(value) : String(value);
}

export function toggledValue(value) {
  return !isTicked(value);
}

// What an editor opens with: nothing-like values open as an empty text.
export function editorStartValue(value) {
  if (value === undefined || value === null || value === '' || value === 0 || value === false) {
    return '';
  }
  return value;
}

// The choices of a list editor: an empty first choice, then the catalogue's
// values when they form a list.
export function listChoices(editorValues) {
  const values = Array.isArray(editorValues) ? editorValues : [];
  return ['', ...values.map((v) => String(v))];
}
