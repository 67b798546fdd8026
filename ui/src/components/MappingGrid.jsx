// The mapping grid: the data grid holding the mapping rows, with the user's
// edits kept in the grid's own data.
import { forwardRef, useEffect, useImperativeHandle, useRef } from 'react';
import { TabulatorFull as Tabulator } from 'tabulator-tables';
import { buildGridColumns, paintMandatoryRow } from '../grid/gridColumns.js';

const MappingGrid = forwardRef(function MappingGrid(_props, ref) {
  const holder = useRef(null);
  const table = useRef(null);
  const built = useRef(null);

  useEffect(() => {
    const grid = new Tabulator(holder.current, {
      height: '100%',
      layout: 'fitData',
      data: [],
      columns: [],
      rowFormatter: paintMandatoryRow,
    });
    built.current = new Promise((resolve) => grid.on('tableBuilt', resolve));
    table.current = grid;
    return () => {
      table.current = null;
      grid.destroy();
    };
  }, []);

  useImperativeHandle(ref, () => ({
    // Rows in catalogue order, whatever order the display is sorted in.
    getRows: () => (table.current ? table.current.getData().map((row) => ({ ...row })) : null),
    setRows: async (rows) => {
      await built.current;
      await table.current?.replaceData(rows.map((row) => ({ ...row })));
    },
    setHeaders: async (headers) => {
      await built.current;
      table.current?.setColumns(buildGridColumns(headers));
    },
  }));

  return (
    <div className="table-wrapper">
      <div className="mapping-grid" ref={holder} />
    </div>
  );
});

export default MappingGrid;
