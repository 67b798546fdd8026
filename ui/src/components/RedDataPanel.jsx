// The red-list panel: the target category and the locality columns blanked
// in records that match the red list.
import { LOCATION_KEYS } from '../lib/settingsFile.js';

export const RED_DATA_CATEGORIES = ['植物', '動物', '昆虫', '昆虫・動物', 'チェックしない'];

export default function RedDataPanel({
  open,
  onToggle,
  category,
  onCategoryChange,
  locationItems,
  onLocationItemChange,
  onAllLocationItems,
}) {
  return (
    <div className="red-data-panel">
      <div className="section-title red-data-toggle" onClick={onToggle}>
        <span className="red-data-toggle-arrow">{open ? '▼' : '▶'}</span>
        レッドデータチェック
      </div>
      <div className="section-text">データにレッドリスト対象種が含まれていないか確認をします。</div>
      {open && (
        <>
          <div className="section-title-green">対象分類</div>
          <div className="section-text">読み込んだデータに該当する分類群を選択してください。</div>
          <div className="radio-group">
            {RED_DATA_CATEGORIES.map((choice) => (
              <label key={choice}>
                <input
                  type="radio"
                  name="redDataCheck"
                  value={choice}
                  checked={category === choice}
                  onChange={() => onCategoryChange(choice)}
                />
                {choice}
              </label>
            ))}
          </div>
          <div className="section-title-green location-title">
            位置情報項目
            <button type="button" className="small-button" onClick={() => onAllLocationItems(true)}>
              全てチェック
            </button>
            <button type="button" className="small-button" onClick={() => onAllLocationItems(false)}>
              全てチェックを外す
            </button>
          </div>
          <div className="section-text">
            削除データ対象項目：レッドリストに該当した場合に、選択した項目のデータを一括削除します。産地保護のため情報削除を希望する場合に選択してください。
          </div>
          <div className="checkbox-group">
            {LOCATION_KEYS.map((key) => (
              <label key={key}>
                <input
                  type="checkbox"
                  checked={locationItems[key] === true}
                  onChange={(event) => onLocationItemChange(key, event.target.checked)}
                />
                {key}
              </label>
            ))}
          </div>
        </>
      )}
    </div>
  );
}
