// The page state as the screen holds it: the state to draw, and `page`, the
// handlers' way to change it (`page.dispatch`) and to read it as it is now
// (`page.current()`).
import { useMemo, useReducer, useRef } from 'react';
import { initialPageState, pageReducer } from './pageState.js';

// Handlers read the state after awaiting the core, and a click may follow a
// cell edit that the grid reported outside React's event handling, before
// React has drawn it. A ref that an effect fed after each render would hold
// the state of the last render, without that edit. So every dispatch also
// runs the reducer on the ref, with the same actions in the same order as
// React applies them, and the two never differ; nothing else writes the ref.
export function usePageState() {
  const [state, reactDispatch] = useReducer(pageReducer, undefined, initialPageState);
  const now = useRef(state);
  const page = useMemo(
    () => ({
      dispatch(action) {
        now.current = pageReducer(now.current, action);
        reactDispatch(action);
      },
      current: () => now.current,
    }),
    [],
  );
  return [state, page];
}
