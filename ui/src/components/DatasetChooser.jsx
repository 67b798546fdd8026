// The dataset chooser: a searchable table of the datasets of the catalogue.
import { useEffect, useRef } from 'react';
import { searchStatus, SHOWN_FIELDS } from '../lib/datasetSearch.js';
import Overlay from './Overlay.jsx';

const COLUMN_TITLES = ['DatasetID', '機関名(日本語)', 'タイトル(日本語)', 'DatasetNumber', 'DatasetAcronym'];

export default function DatasetChooser({
  list,
  selected,
  searchText,
  hits,
  cursor,
  onSelect,
  onSearchTextChange,
  onSearch,
  onConfirm,
  onCancel,
}) {
  const container = useRef(null);
  const status = searchStatus(hits, cursor);

  // Searching brings the selected row into view, centred in the table. Only
  // the table scrolls: the page itself never does.
  useEffect(() => {
    const table = container.current;
    if (cursor < 0 || selected === null || !table) return;
    const row = table.querySelector(`tbody tr:nth-child(${selected + 1})`);
    if (!row) return;
    const offset = row.getBoundingClientRect().top - table.getBoundingClientRect().top;
    table.scrollTop += offset - (table.clientHeight - row.offsetHeight) / 2;
  }, [hits, cursor]);

  return (
    <Overlay onDismiss={onCancel}>
      <div className="dialog-content">
        <h3>データセット選択</h3>
        <div className="dataset-search-row">
          <input
            type="text"
            className="dataset-search-input"
            placeholder="検索キーワードを入力..."
            value={searchText}
            onChange={(event) => onSearchTextChange(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === 'Enter') onSearch();
            }}
          />
          <button type="button" onClick={onSearch}>
            検索
          </button>
          {status !== '' && <span className="dataset-search-status">{status}</span>}
        </div>
        <div className="dataset-table-container" ref={container}>
          <table className="dataset-table">
            <thead>
              <tr>
                {COLUMN_TITLES.map((title) => (
                  <th key={title}>{title}</th>
                ))}
              </tr>
            </thead>
            <tbody>
              {list.map((item, index) => (
                <tr
                  key={index}
                  className={index === selected ? 'selected' : undefined}
                  onClick={() => onSelect(index)}
                >
                  {SHOWN_FIELDS.map((field) => (
                    <td key={field}>{item[field]}</td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
        <div className="dialog-buttons">
          <button type="button" onClick={onConfirm} disabled={selected === null}>
            選択
          </button>
          <button type="button" onClick={onCancel}>
            キャンセル
          </button>
        </div>
      </div>
    </Overlay>
  );
}
