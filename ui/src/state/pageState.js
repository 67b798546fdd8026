// The page's state, mapping rows included, and every change to it as an
// action named for what happened. The screen draws this state, the mapping
// grid shows its rows, and nothing else keeps a copy of either.
//
// A reducer that threw would take the whole page down with it, while the
// handlers' failures are only printed or shown in a message. So whatever may
// fail on an unexpected answer from the core (parsing the catalogue, the
// signature of the headers, indexing a settings file's mapping) is computed
// by the handler before it dispatches, and the actions carry values that the
// changes below cannot fail on.
import { stepSearch } from '../lib/datasetSearch.js';
import { applyDatasetInfo, columnSignature, remapRows, withExcelColumn } from '../lib/mapping.js';
import { applyEntries, locationItemsAll } from '../lib/settingsFile.js';

const NO_RED_DATA_CHECK = 'チェックしない';
const CLOSED_PASSWORD = { open: false, mode: 'verify', password: '', confirmation: '', error: '' };
const CLOSED_CHOOSER = { open: false, list: [], selected: null };
const NO_SEARCH = { text: '', hits: [], cursor: -1 };

export function initialPageState() {
  return {
    selectedFile: '',
    selectedOutputDir: '',
    lastDirectory: '',
    settingsStore: null,
    rows: [],
    // Counts the times the page replaced the rows as a whole, which the grid
    // loads anew; a cell edit changes the rows without counting, and the grid,
    // which already shows the edit, only takes what followed from it.
    rowsReplaced: 0,
    // The grid has no columns until the column catalogue has been read, or a
    // file's headers after a failed read.
    columnsBuilt: false,
    excelColumns: [],
    lastRunSignature: null,
    datasetNumber: '',
    displayDatasetId: '',
    redDataCheck: NO_RED_DATA_CHECK,
    locationItems: locationItemsAll(false),
    switches: { skipDataCleaning: false, skipDataValidation: false, skipRedDataCheck: false },
    running: false,
    adminMenuOpen: false,
    passwordDialog: CLOSED_PASSWORD,
    chooser: CLOSED_CHOOSER,
    search: NO_SEARCH,
    redDataOpen: false,
    aboutOpen: false,
  };
}

// A file's headers with this column signature keep the mapping as it is:
// they are the column set of the last conversion.
export function keepsMapping(state, signature) {
  return state.lastRunSignature === signature;
}

function replaceRows(state, rows) {
  return { ...state, rows, rowsReplaced: state.rowsReplaced + 1 };
}

// An edited cell holds what the grid committed; a new input column also
// decides whether the row keeps its default.
function editedRow(row, field, value) {
  if (field === 'excelColumn') return { ...withExcelColumn(row, value ?? ''), excelColumn: value };
  return { ...row, [field]: value };
}

const files = {
  storeLoaded: (s, { store }) => ({ ...s, settingsStore: store }),
  lastDirectoryRestored: (s, { folder }) => ({ ...s, lastDirectory: folder }),
  inputFileChosen: (s, { path, folder }) => ({ ...s, selectedFile: path, lastDirectory: folder }),
  outputFolderChosen: (s, { folder }) => ({ ...s, selectedOutputDir: folder }),
};

const mapping = {
  catalogueLoaded: (s, { rows }) => ({ ...replaceRows(s, rows), columnsBuilt: true }),
  // `signature` is the column signature of `headers`. Headers that do not
  // keep the mapping map the rows afresh, and a column set unlike the
  // previous file's also drops the dataset.
  headersLoaded: (s, { headers, signature }) => {
    const loaded = { ...s, excelColumns: headers, columnsBuilt: true };
    if (keepsMapping(s, signature)) return loaded;
    const dataset = columnSignature(s.excelColumns) === signature ? {} : { datasetNumber: '', displayDatasetId: '' };
    return { ...replaceRows(loaded, remapRows(s.rows, headers)), ...dataset };
  },
  cellEdited: (s, { id, field, value }) => {
    const at = s.rows.findIndex((row) => row.id === id);
    if (at < 0) return s;
    const rows = s.rows.slice();
    rows[at] = editedRow(rows[at], field, value);
    return { ...s, rows };
  },
  // A settings file's input path is taken without reading the file's headers.
  settingsInputFileLoaded: (s, { path }) => ({ ...s, selectedFile: path }),
  // `entries` are the file's mapping entries by label.
  settingsMappingLoaded: (s, { entries }) => replaceRows(s, applyEntries(s.rows, entries)),
};

const dataset = {
  datasetNumberEntered: (s, { text }) => ({
    ...s,
    datasetNumber: text,
    displayDatasetId: text.trim() === '' ? '' : s.displayDatasetId,
  }),
  // Applied to the rows as they are when the answer arrives: answers to
  // earlier keystrokes may come in meanwhile.
  datasetInfoApplied: (s, { datasetId, info }) => ({
    ...replaceRows(s, applyDatasetInfo(s.rows, info)),
    displayDatasetId: datasetId,
  }),
  datasetInfoFailed: (s) => ({ ...s, displayDatasetId: '' }),
  chooserOpened: (s, { list }) => ({ ...s, chooser: { open: true, list, selected: null } }),
  datasetSelected: (s, { index }) => ({ ...s, chooser: { ...s.chooser, selected: index } }),
  searchTextChanged: (s, { text }) => ({ ...s, search: { text, hits: [], cursor: -1 } }),
  searchRequested: (s) => {
    const next = stepSearch(s.chooser.list, s.search.text, s.search.hits, s.search.cursor);
    if (!next) return s;
    return {
      ...s,
      search: { text: s.search.text, hits: next.hits, cursor: next.cursor },
      chooser: { ...s.chooser, selected: next.selected },
    };
  },
  // Choosing keeps the search for the next opening; cancelling forgets it.
  chooserConfirmed: (s) => ({ ...s, chooser: { ...s.chooser, open: false } }),
  chooserCancelled: (s) => ({ ...s, chooser: { ...s.chooser, open: false }, search: NO_SEARCH }),
};

const redData = {
  redDataToggled: (s) => ({ ...s, redDataOpen: !s.redDataOpen }),
  redDataCategoryChosen: (s, { category }) => ({ ...s, redDataCheck: category }),
  locationItemChanged: (s, { key, value }) => ({ ...s, locationItems: { ...s.locationItems, [key]: value } }),
  // A settings file's flags replace them whole, with the file's keys only.
  settingsLocationItemsLoaded: (s, { items }) => ({ ...s, locationItems: items }),
  allLocationItemsSet: (s, { flag }) => ({ ...s, locationItems: locationItemsAll(flag) }),
};

const admin = {
  adminMenuClosed: (s) => ({ ...s, adminMenuOpen: false }),
  switchChanged: (s, { key, value }) => ({ ...s, switches: { ...s.switches, [key]: value } }),
  passwordDialogOpened: (s, { mode }) => ({ ...s, passwordDialog: { ...CLOSED_PASSWORD, open: true, mode } }),
  passwordTyped: (s, { password }) => ({ ...s, passwordDialog: { ...s.passwordDialog, password, error: '' } }),
  confirmationTyped: (s, { confirmation }) => ({
    ...s,
    passwordDialog: { ...s.passwordDialog, confirmation, error: '' },
  }),
  passwordResetChosen: (s) => ({
    ...s,
    passwordDialog: { ...s.passwordDialog, mode: 'reset', password: '', error: '' },
  }),
  passwordRejected: (s, { error }) => ({ ...s, passwordDialog: { ...s.passwordDialog, error } }),
  passwordAccepted: (s) => ({ ...s, passwordDialog: CLOSED_PASSWORD, adminMenuOpen: true }),
  passwordDialogClosed: (s) => ({ ...s, passwordDialog: CLOSED_PASSWORD }),
};

// The percentage of a run is not here: it changes tens of times a second, and
// only the bar that shows it is drawn again (lib/progressValue.js).
const run = {
  runStarted: (s) => ({ ...s, running: true }),
  runSucceeded: (s, { signature }) => ({ ...s, lastRunSignature: signature }),
  runEnded: (s) => ({ ...s, running: false }),
  aboutOpened: (s) => ({ ...s, aboutOpen: true }),
  aboutClosed: (s) => ({ ...s, aboutOpen: false }),
};

const CHANGES = { ...files, ...mapping, ...dataset, ...redData, ...admin, ...run };

export function pageReducer(state, action) {
  const change = CHANGES[action.type];
  if (!change) throw new Error(`Unknown page action ${action.type}`);
  return change(state, action);
}
