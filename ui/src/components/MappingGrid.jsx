// The mapping grid: the data grid showing the page's mapping rows. It reports
// every edit of a cell as an action and gets the rows back with the edit and
// whatever followed from it; its own data only mirrors them.
import { useEffect, useRef } from 'react';
import { flushSync } from 'react-dom';
import { TabulatorFull as Tabulator } from 'tabulator-tables';
import { buildGridColumns, paintMandatoryRow } from '../grid/gridColumns.js';

// The fields an edit changes: all the grid's data may lag behind in between.
const EDITED_FIELDS = ['excelColumn', 'value'];

// Runs `step` on the table once it is built and every earlier step is done,
// so that a step never works on data that a pending load is about to replace.
function whenIdle(grid, step) {
  const done = grid.idle.then(() => (grid.table.destroyed ? undefined : step(grid)));
  grid.idle = done.catch(() => {});
  return done;
}

// Rows the page replaced are loaded anew (the display keeps its position and
// its sort). Otherwise the grid made the edit itself and shows it already, and
// only the fields that changed with it are updated, in place, so that an
// editor the user moved on to stays open.
async function showRows(grid, rows, replaced) {
  if (replaced !== grid.replaced) {
    grid.replaced = replaced;
    // Copies: the grid writes its edits into the objects it holds.
    await grid.table.replaceData(rows.map((row) => ({ ...row })));
    return;
  }
  const byId = new Map(rows.map((row) => [row.id, row]));
  for (const shown of grid.table.getRows()) {
    const row = byId.get(shown.getIndex());
    if (!row) continue;
    const data = shown.getData();
    const changed = EDITED_FIELDS.filter((field) => !Object.is(data[field], row[field]));
    if (changed.length > 0) shown.update(Object.fromEntries(changed.map((field) => [field, row[field]])));
  }
}

// Columns fit their width to the rows shown when they are set: the first ones
// to the rows the grid opens with, each later set (a new file's headers) to
// the rows shown until the new file's mapping replaces them.
async function show(grid, { rows, rowsReplaced, headers, columnsBuilt }) {
  const columns = columnsBuilt && headers !== grid.headers ? buildGridColumns(headers) : null;
  const first = grid.headers === null;
  if (columns) grid.headers = headers;
  if (columns && !first) grid.table.setColumns(columns);
  await showRows(grid, rows, rowsReplaced);
  if (columns && first) grid.table.setColumns(columns);
}

// `dispatch` must stay the same function for the grid's life.
export default function MappingGrid({ rows, rowsReplaced, headers, columnsBuilt, dispatch }) {
  const holder = useRef(null);
  const grid = useRef(null);

  useEffect(() => {
    const table = new Tabulator(holder.current, {
      height: '100%',
      layout: 'fitData',
      data: [],
      columns: [],
      rowFormatter: paintMandatoryRow,
    });
    // The page draws the edit at once, so that what followed from it (a
    // default given up) shows in the same frame as the edit itself.
    table.on('cellEdited', (cell) => {
      const edit = { type: 'cellEdited', id: cell.getRow().getIndex(), field: cell.getField(), value: cell.getValue() };
      flushSync(() => dispatch(edit));
    });
    const built = new Promise((resolve) => table.on('tableBuilt', resolve));
    grid.current = { table, idle: built, replaced: 0, headers: null };
    return () => {
      grid.current = null;
      table.destroy();
    };
  }, [dispatch]);

  useEffect(() => {
    whenIdle(grid.current, (g) => show(g, { rows, rowsReplaced, headers, columnsBuilt }));
  }, [rows, rowsReplaced, headers, columnsBuilt]);

  return (
    <div className="table-wrapper">
      <div className="mapping-grid" ref={holder} />
    </div>
  );
}
