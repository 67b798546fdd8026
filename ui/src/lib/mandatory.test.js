import { describe, expect, it } from 'vitest';
import { checkMandatoryRows, missingMandatoryMessage } from './mandatory.js';

describe('mandatory check', () => {
  it.each([
    [{ excelColumn: '', value: '' }, true],
    [{}, true],
    [{ excelColumn: null, value: null }, true],
    [{ excelColumn: '', value: 0 }, true],
    [{ excelColumn: '', value: false }, true],
    [{ excelColumn: '列A', value: '' }, false],
    [{ excelColumn: '', value: 'x' }, false],
    [{ excelColumn: '', value: '0' }, false],
    [{ excelColumn: '', value: true }, false],
  ])('mandatory row %j blocks the run: %s', (fields, blocked) => {
    const { missing } = checkMandatoryRows([{ label: 'L', mandatory: 1, ...fields }]);
    expect(missing).toEqual(blocked ? ['L'] : []);
  });

  it('only the number 1 makes a row mandatory', () => {
    const rows = [
      { label: 'a', mandatory: '1', excelColumn: '', value: '' },
      { label: 'b', mandatory: true, excelColumn: '', value: '' },
      { label: 'c', mandatory: 0, excelColumn: '', value: '' },
    ];
    expect(checkMandatoryRows(rows).missing).toEqual([]);
  });

  it('prints one line per row', () => {
    const { lines } = checkMandatoryRows([
      { label: '採集者', mandatory: 1, excelColumn: 'col', value: '' },
      { label: '備考', mandatory: 0, value: false },
    ]);
    expect(lines).toEqual([
      '行: 採集者, 必須: true, Excel列: col, 設定値: , 空: false',
      '行: 備考, 必須: false, Excel列: undefined, 設定値: false, 空: true',
    ]);
  });

  it('lists the missing labels in row order under the fixed sentence', () => {
    const rows = ['c', 'a', 'b'].map((label) => ({ label, mandatory: 1, excelColumn: '', value: '' }));
    const { missing } = checkMandatoryRows(rows);
    expect(missingMandatoryMessage(missing)).toBe(
      '以下の必須項目にExcel列または設定値を入力してください:\n\n- c\n- a\n- b',
    );
  });
});
