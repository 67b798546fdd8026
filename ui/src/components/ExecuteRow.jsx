// The run button and the progress bar.
export default function ExecuteRow({ running, progress, onRun }) {
  return (
    <div className="execute-row">
      <button type="button" onClick={onRun} disabled={running}>
        実行
      </button>
      <div className="progress-bar-container">
        <div className="progress-bar-fill" style={{ width: `${progress}%` }} />
        <div className="progress-bar-text">{progress}%</div>
      </div>
    </div>
  );
}
