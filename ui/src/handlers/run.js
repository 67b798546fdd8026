// The run button: one conversion with the page state as it is at the click.
import { dialog, invoke, listen } from '../shell';
import { executeProcess } from '../lib/execute.js';

// `progress` is the run's progress value (lib/progressValue.js).
export function runConversion(page, progress) {
  // A second click before the disabled button is drawn must not start a second run.
  if (page.current().running) return;
  console.log('実行ボタンがクリックされました');
  const state = page.current();
  executeProcess(
    { ...state, ...state.switches },
    {
      log: (...args) => console.log(...args),
      message: (text, options) => dialog.message(text, options),
      invoke,
      listen: (event, handler) => listen(event, (e) => handler(e.payload)),
      currentRows: () => page.current().rows,
      setRunning: (value) => page.dispatch({ type: value ? 'runStarted' : 'runEnded' }),
      setProgress: progress.set,
      setLastRunSignature: (signature) => page.dispatch({ type: 'runSucceeded', signature }),
    },
  ).catch((error) => console.error('処理エラー:', error));
}
