// The run button and the progress bar.
import { useCallback, useSyncExternalStore } from 'react';

// The percentage as drawn: a new one is taken at the next animation frame,
// the frame that the easing of the fill draws anyway, instead of costing a
// frame of its own (the page is painted on the CPU, which a running
// conversion needs).
function useFramePacedValue(value) {
  const subscribe = useCallback(
    (redraw) => {
      let frame = 0;
      const stop = value.subscribe(() => {
        if (frame === 0)
          frame = requestAnimationFrame(() => {
            frame = 0;
            redraw();
          });
      });
      return () => {
        stop();
        cancelAnimationFrame(frame);
      };
    },
    [value],
  );
  return useSyncExternalStore(subscribe, value.get);
}

// Watches the percentage itself, so that a new one redraws this bar alone.
function ProgressBar({ progress }) {
  const percent = useFramePacedValue(progress);
  return (
    <div className="progress-bar-container">
      <div className="progress-bar-fill" style={{ width: `${percent}%` }} />
      <div className="progress-bar-text">{percent}%</div>
    </div>
  );
}

// `progress` is a progress value (lib/progressValue.js).
export default function ExecuteRow({ running, progress, onRun }) {
  return (
    <div className="execute-row">
      <button type="button" onClick={onRun} disabled={running}>
        実行
      </button>
      <ProgressBar progress={progress} />
    </div>
  );
}
