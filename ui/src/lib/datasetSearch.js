// Searching the dataset chooser: which datasets match, and how repeated
// searches step through the hits.

export const SHOWN_FIELDS = [
  'dataset_id',
  'institution_name_japanese',
  'title_japanese',
  'dataset_number',
  'dataset_acronym',
];

function searchText(item) {
  return SHOWN_FIELDS.map((field) => item[field] ?? '')
    .join('\t')
    .toLowerCase();
}

function sameHits(a, b) {
  return a.length === b.length && a.every((index, i) => index === b[i]);
}

// Returns the new hit list, cursor and selected dataset index, or null when
// the search changes nothing (empty keyword or no hit).
export function stepSearch(list, text, hits, cursor) {
  const keyword = text.trim().toLowerCase();
  if (keyword === '') return null;
  const found = [];
  list.forEach((item, index) => {
    if (searchText(item).includes(keyword)) found.push(index);
  });
  if (found.length === 0) return null;
  const nextCursor = sameHits(found, hits) ? (cursor + 1) % found.length : 0;
  return { hits: found, cursor: nextCursor, selected: found[nextCursor] };
}

export function searchStatus(hits, cursor) {
  return hits.length === 0 ? '' : `${cursor + 1} / ${hits.length}`;
}
