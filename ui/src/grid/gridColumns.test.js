import { describe, expect, it } from 'vitest';
import { buildGridColumns, paintMandatoryRow } from './gridColumns.js';

// Just enough of the grid's cell and row components for the column callbacks.
function fakeCell(row, value) {
  const cell = {
    value,
    getData: () => row,
    getValue: () => cell.value,
    setValue: (v) => {
      cell.value = v;
    },
  };
  return cell;
}

describe('mapping grid columns', () => {
  const [label, excel, value] = buildGridColumns(['採集者', '備考']);

  it('has the three columns with their fields and fixed widths', () => {
    expect([label, excel, value].map((c) => [c.title, c.field, c.width])).toEqual([
      ['項目名', 'label', 150],
      ['Excel列', 'excelColumn', 200],
      ['設定値', 'value', undefined],
    ]);
    expect(label.editor).toBeUndefined();
  });

  it('offers the empty choice as a no-break space, then each header', () => {
    expect(excel.editor).toBe('list');
    expect(excel.editorParams.values).toEqual([
      { label: '\u00a0', value: '' },
      { label: '採集者', value: '採集者' },
      { label: '備考', value: '備考' },
    ]);
    expect(buildGridColumns([])[1].editorParams.values).toEqual([{ label: '\u00a0', value: '' }]);
  });

  it('toggles yes/no cells on a click and leaves other cells to their editor', () => {
    const tick = fakeCell({ editorType: 'tickCross' }, 'true');
    value.cellClick(null, tick);
    expect(tick.value).toBe(false);
    value.cellClick(null, tick);
    expect(tick.value).toBe(true);
    expect(value.editable(tick)).toBe(false);

    const text = fakeCell({ editorType: 'text' }, 'x');
    value.cellClick(null, text);
    expect(text.value).toBe('x');
    expect(value.editable(text)).toBe(true);
  });

  it.each([
    [1, '#ffdddd'],
    ['1', ''],
    [0, ''],
    [true, ''],
  ])('a row whose mandatory is %j is painted %j', (mandatory, color) => {
    const element = { style: { backgroundColor: 'stale' } };
    paintMandatoryRow({ getElement: () => element, getData: () => ({ mandatory }) });
    expect(element.style.backgroundColor).toBe(color);
  });
});
