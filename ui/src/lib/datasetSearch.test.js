import { describe, expect, it } from 'vitest';
import { searchStatus, stepSearch } from './datasetSearch.js';

const list = [
  {
    dataset_id: 'DS-001',
    institution_name_japanese: '北海道博物館',
    title_japanese: '植物標本',
    dataset_number: '1',
    dataset_acronym: 'HKD-PL',
  },
  {
    dataset_id: 'DS-002',
    institution_name_japanese: '東京博物館',
    title_japanese: '昆虫標本',
    dataset_number: '2',
    dataset_acronym: 'TKY-IN',
  },
  {
    dataset_id: 'DS-003',
    institution_name_japanese: '大阪博物館',
    title_japanese: '植物',
    dataset_number: '3',
    dataset_acronym: null,
  },
  {
    dataset_id: 'ds-004',
    institution_name_japanese: '京都',
    title_japanese: '植物標本',
    dataset_number: '14',
    dataset_acronym: 'KYT',
  },
];

describe('dataset search', () => {
  it('steps through the hits with an unchanged keyword and wraps around', () => {
    let state = { hits: [], cursor: -1 };
    const seen = [];
    for (let i = 0; i < 4; i++) {
      state = stepSearch(list, ' 植物 ', state.hits, state.cursor);
      seen.push([searchStatus(state.hits, state.cursor), state.selected]);
    }
    expect(seen).toEqual([
      ['1 / 3', 0],
      ['2 / 3', 2],
      ['3 / 3', 3],
      ['1 / 3', 0],
    ]);
  });

  it('a different hit list starts again at the first hit', () => {
    const state = stepSearch(list, '博物館', [0, 2, 3], 2);
    expect(state).toEqual({ hits: [0, 1, 2], cursor: 0, selected: 0 });
  });

  it.each([
    ['ds-00', [0, 1, 2, 3]], // letter case ignored
    ['tky-in', [1]],
    ['14', [3]],
    ['1', [0, 3]],
    ['標本\t2', [1]], // the TAB between fields is part of the joined text
    ['DS-0011', null],
    ['館植物', null], // never across two fields
    ['   ', null],
    ['', null],
  ])('%j finds %j', (text, hits) => {
    const state = stepSearch(list, text, [], -1);
    expect(state && state.hits).toEqual(hits);
  });

  it('shows no status without hits', () => {
    expect(searchStatus([], -1)).toBe('');
  });
});
