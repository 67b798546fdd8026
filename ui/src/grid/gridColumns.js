// The mapping grid's columns and row look.
import { displayText, TICK_CROSS, toggledValue } from '../lib/valueCell.js';
import { valueCellEditor } from './valueCellEditor.js';

// The grid shows the empty choice as a no-break space so that it has height.
const EMPTY_CHOICE_LABEL = '\u00a0';
export const MANDATORY_ROW_COLOR = '#ffdddd';

function isTickCrossRow(cell) {
  return cell.getData().editorType === TICK_CROSS;
}

export function buildGridColumns(headers) {
  return [
    { title: '項目名', field: 'label', width: 150 },
    {
      title: 'Excel列',
      field: 'excelColumn',
      width: 200,
      editor: 'list',
      editorParams: {
        values: [
          { label: EMPTY_CHOICE_LABEL, value: '' },
          ...headers.map((header) => ({ label: header, value: header })),
        ],
      },
    },
    {
      title: '設定値',
      field: 'value',
      // Fitted to the content, but wide enough for its editors.
      minWidth: 200,
      // A click toggles a yes/no cell outright, so it never opens an editor.
      editable: (cell) => !isTickCrossRow(cell),
      editor: valueCellEditor,
      formatter: (cell) => document.createTextNode(displayText(cell.getData(), cell.getValue())),
      cellClick: (_event, cell) => {
        if (isTickCrossRow(cell)) cell.setValue(toggledValue(cell.getValue()));
      },
    },
  ];
}

export function paintMandatoryRow(row) {
  row.getElement().style.backgroundColor = row.getData().mandatory === 1 ? MANDATORY_ROW_COLOR : '';
}
