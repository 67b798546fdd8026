// The grid's editor for a mapping row's value, chosen by the row's editor
// kind. Written against the data grid's custom-editor contract.
import { editorStartValue, isTicked, listChoices, TICK_CROSS } from '../lib/valueCell.js';

const COMMON = 'custom-editor-common';

function createEditorElement(row, start) {
  switch (row.editorType) {
    case 'textarea': {
      const el = document.createElement('textarea');
      el.className = `custom-editor-textarea ${COMMON}`;
      el.value = String(start);
      return el;
    }
    case 'number':
    case 'date': {
      const el = document.createElement('input');
      el.type = row.editorType;
      el.className = `custom-editor-input ${COMMON}`;
      el.value = String(start);
      return el;
    }
    case TICK_CROSS: {
      const el = document.createElement('input');
      el.type = 'checkbox';
      el.className = `custom-editor-checkbox ${COMMON}`;
      el.checked = isTicked(start);
      return el;
    }
    case 'list': {
      const el = document.createElement('select');
      el.className = `custom-editor-select ${COMMON}`;
      for (const choice of listChoices(row.editorValues)) {
        const option = document.createElement('option');
        option.value = choice;
        option.textContent = choice;
        el.appendChild(option);
      }
      el.value = String(start);
      return el;
    }
    default: {
      const el = document.createElement('input');
      el.type = 'text';
      el.className = `custom-editor-input ${COMMON}`;
      el.value = String(start);
      return el;
    }
  }
}

export function valueCellEditor(cell, onRendered, success, cancel) {
  const row = cell.getData();
  const el = createEditorElement(row, editorStartValue(cell.getValue()));
  const isCheckbox = row.editorType === TICK_CROSS;
  let finished = false;
  // The row grows for the 60 px multi-line box and shrinks back afterwards.
  const fitRow = () => cell.getRow().normalizeHeight();
  const commit = () => {
    if (finished) return;
    finished = true;
    success(isCheckbox ? el.checked : el.value);
    setTimeout(fitRow, 0);
  };
  const abandon = () => {
    if (finished) return;
    finished = true;
    cancel();
    setTimeout(fitRow, 0);
  };

  onRendered(() => {
    el.focus({ preventScroll: true });
    if (typeof el.select === 'function') el.select();
    fitRow();
  });
  el.addEventListener('blur', commit);
  if (isCheckbox) el.addEventListener('change', commit);
  el.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      abandon();
    } else if (event.key === 'Enter' && el.tagName !== 'TEXTAREA') {
      event.preventDefault();
      commit();
    }
  });
  return el;
}
