// The run's percentage as a value of its own, outside the screen's state: a
// conversion sends a percentage tens of times a second, and only the bar that
// shows it is drawn again, not the screen with its grid around it.
export function createProgressValue(initial = 0) {
  let value = initial;
  const watchers = new Set();
  return {
    get: () => value,
    set(next) {
      if (Object.is(next, value)) return;
      value = next;
      for (const watcher of [...watchers]) watcher();
    },
    // For useSyncExternalStore: answers the function that stops the watching.
    subscribe(watcher) {
      watchers.add(watcher);
      return () => watchers.delete(watcher);
    },
  };
}
