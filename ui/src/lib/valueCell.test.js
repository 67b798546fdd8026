import { describe, expect, it } from 'vitest';
import { displayText, editorStartValue, listChoices, toggledValue } from './valueCell.js';

const tick = { editorType: 'tickCross' };
const text = { editorType: 'text' };

describe('value cell', () => {
  it.each([
    [tick, true, '✓'],
    [tick, 'true', '✓'],
    [tick, 1, '✓'],
    [tick, false, '✗'],
    [tick, 'false', '✗'],
    [tick, 0, '✗'],
    [tick, '', ''],
    [tick, 'yes', 'yes'],
    [text, true, 'true'],
    [text, 0, '0'],
    [text, null, ''],
    [text, '<b>x</b>', '<b>x</b>'],
  ])('%j shows %j as %j', (row, value, shown) => {
    expect(displayText(row, value)).toBe(shown);
  });

  it.each([
    [true, false],
    ['true', false],
    [1, false],
    [false, true],
    ['', true],
    ['1', true],
    [undefined, true],
  ])('a click toggles %j to %j', (value, next) => {
    expect(toggledValue(value)).toBe(next);
  });

  it.each([
    [undefined, ''],
    [null, ''],
    ['', ''],
    [0, ''],
    [false, ''],
    ['abc', 'abc'],
    [5, 5],
    [true, true],
  ])('an editor opens %j as %j', (value, start) => {
    expect(editorStartValue(value)).toBe(start);
  });

  it("offers an empty first choice, then the catalogue's list", () => {
    expect(listChoices(['公開', '非公開'])).toEqual(['', '公開', '非公開']);
    expect(listChoices('公開')).toEqual(['']);
    expect(listChoices(undefined)).toEqual(['']);
  });
});
