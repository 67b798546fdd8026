// The page's one way to reach the application core.
//
// Every call travels as window.webkit.messageHandlers.velk.postMessage({cmd,
// args}) and comes back as a promise: resolved with the answer's JSON text,
// which is parsed here so that the keys of records keep the core's order, or
// rejected with the answer's error text (a plain string, shown as it is).
// Events arrive through window.__velk_emit(name, payload), which the core calls
// for every event that the page listens to. No other page code touches
// window.webkit.

function messageHandler() {
  const handler = globalThis.window?.webkit?.messageHandlers?.velk;
  if (!handler) throw 'The application core is not reachable from this page';
  return handler;
}

function errorText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}

// The shell reads messages nested at most this deep and answers deeper ones
// with this text. Much deeper ones it never sees: WebKit drops a message it
// cannot copy without ever settling the call's promise, so the page refuses
// them itself, in the shell's words, and every call gets its one answer.
const MAX_MESSAGE_DEPTH = 128;
const TOO_DEEP_TEXT = `Invalid message: JSON nested deeper than ${MAX_MESSAGE_DEPTH} levels`;

// Whether `value`, written as JSON, nests containers deeper than `limit`.
// Walks with a stack of its own: a recursive walk would overflow on exactly
// the values it is meant to catch.
function nestedDeeperThan(value, limit) {
  const pending = [[value, 1]];
  while (pending.length > 0) {
    const [item, depth] = pending.pop();
    if (item === null || typeof item !== 'object' || typeof item.toJSON === 'function') continue;
    if (depth > limit) return true;
    for (const child of Array.isArray(item) ? item : Object.values(item)) pending.push([child, depth + 1]);
  }
  return false;
}

async function post(cmd, args) {
  try {
    const message = { cmd, args: args ?? {} };
    if (nestedDeeperThan(message, MAX_MESSAGE_DEPTH)) throw TOO_DEEP_TEXT;
    const text = await messageHandler().postMessage(message);
    return JSON.parse(text);
  } catch (error) {
    throw errorText(error);
  }
}

/**
 * Calls one of the core's commands (load_velk_columns, execute_conversion, ...)
 * with its argument object; resolves with the answer, rejects with the error text.
 */
export function invoke(cmd, args = {}) {
  return post(cmd, args);
}

// Page-side listeners by event name. The core is told about the first listener
// of an event and about the last one going away.
const listeners = new Map();

function dispatch(event, payload) {
  for (const handler of [...(listeners.get(event) ?? [])]) {
    try {
      handler({ event, payload });
    } catch (error) {
      console.error(`Listener of ${event} failed:`, error);
    }
  }
}

if (globalThis.window) globalThis.window.__velk_emit = dispatch;

/**
 * Calls `handler({event, payload})` for every `event` the core sends. Resolves
 * with a function that stops listening.
 */
export async function listen(event, handler) {
  let handlers = listeners.get(event);
  if (!handlers) {
    handlers = new Set();
    listeners.set(event, handlers);
    try {
      await post('event.listen', { event });
    } catch (error) {
      listeners.delete(event);
      throw error;
    }
  }
  const own = (e) => handler(e);
  handlers.add(own);
  let listening = true;
  return async () => {
    if (!listening) return;
    listening = false;
    handlers.delete(own);
    if (handlers.size === 0 && listeners.get(event) === handlers) {
      listeners.delete(event);
      await post('event.unlisten', { event });
    }
  };
}

/** Native dialogs. `open` and `save` resolve with a path, or null when cancelled. */
export const dialog = {
  /**
   * options: { directory, filters: [{name, extensions}], defaultPath, title }.
   * One file, or one folder when `directory` is true.
   */
  open(options = {}) {
    return post('dialog.open', options);
  },
  /** options: { filters, defaultPath, title } */
  save(options = {}) {
    return post('dialog.save', options);
  },
  /** Shows `message`; options: { title, kind: 'info' | 'warning' | 'error' }. */
  message(message, options = {}) {
    return post('dialog.message', { ...options, message });
  },
};

/**
 * A key-value store kept as a JSON file in the application data folder.
 * Changes live in memory until `save`.
 */
export class Store {
  constructor(path) {
    this.path = path;
  }

  /** Opens the store file `path` (e.g. "settings.json"); a missing file is an empty store. */
  static async load(path) {
    await post('store.load', { path });
    return new Store(path);
  }

  /** The value under `key`, or null. */
  get(key) {
    return post('store.get', { path: this.path, key });
  }

  set(key, value) {
    return post('store.set', { path: this.path, key, value });
  }

  /** Writes the store to its file. */
  save() {
    return post('store.save', { path: this.path });
  }
}
