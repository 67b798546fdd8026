// The dataset number field with its chooser button and the DatasetID found.
export default function DatasetRow({ datasetNumber, displayDatasetId, onNumberChange, onChoose }) {
  return (
    <div className="dataset-id-row">
      <span className="dataset-id-label">データセット管理番号</span>
      <button type="button" onClick={onChoose}>
        選択
      </button>
      <input
        type="text"
        className="dataset-id-input"
        value={datasetNumber}
        onChange={(event) => onNumberChange(event.target.value)}
      />
      {displayDatasetId !== '' && <span className="dataset-id-display">DatasetID: {displayDatasetId}</span>}
    </div>
  );
}
