import { beforeEach, describe, expect, it, vi } from 'vitest';

// A stand-in for WebKit's message handler: records what the page sends and
// answers from a table.
function installCore(answer) {
  const sent = [];
  globalThis.window = {
    webkit: {
      messageHandlers: {
        velk: {
          postMessage: vi.fn(async (message) => {
            sent.push(message);
            const value = await answer(message);
            return JSON.stringify(value === undefined ? null : value);
          }),
        },
      },
    },
  };
  return sent;
}

async function freshShell() {
  vi.resetModules();
  return import('./index.js');
}

describe('page-side shell', () => {
  beforeEach(() => {
    delete globalThis.window;
  });

  it('sends exactly cmd and args and resolves with the answer', async () => {
    const sent = installCore(() => ['a', 'b']);
    const { invoke } = await freshShell();
    await expect(invoke('get_excel_columns', { path: '/x.csv' })).resolves.toEqual(['a', 'b']);
    await invoke('get_dataset_list');
    expect(sent).toEqual([
      { cmd: 'get_excel_columns', args: { path: '/x.csv' } },
      { cmd: 'get_dataset_list', args: {} },
    ]);
  });

  it('rejects with the plain error text', async () => {
    installCore(() => {
      throw new Error('Failed to read file: No such file or directory');
    });
    const { invoke } = await freshShell();
    await expect(invoke('read_text_file', { path: '/nope' })).rejects.toBe(
      'Failed to read file: No such file or directory',
    );
  });

  it('tells the core about the first and the last listener only, and dispatches to all', async () => {
    const sent = installCore(() => null);
    const { listen } = await freshShell();
    const seen = [];
    const stopA = await listen('conversion-progress', (e) => seen.push(['a', e.payload]));
    const stopB = await listen('conversion-progress', (e) => seen.push(['b', e.payload]));
    globalThis.window.__velk_emit('conversion-progress', 40);
    globalThis.window.__velk_emit('validation-progress', 10);
    await stopA();
    await stopA();
    globalThis.window.__velk_emit('conversion-progress', 50);
    await stopB();
    globalThis.window.__velk_emit('conversion-progress', 60);
    expect(seen).toEqual([['a', 40], ['b', 40], ['b', 50]]);
    expect(sent.map((m) => m.cmd)).toEqual(['event.listen', 'event.unlisten']);
  });

  it('keeps the store file name on every store call', async () => {
    const sent = installCore(({ cmd }) => (cmd === 'store.get' ? '/home/u' : null));
    const { Store } = await freshShell();
    const store = await Store.load('settings.json');
    await expect(store.get('lastDirectory')).resolves.toBe('/home/u');
    await store.set('lastDirectory', '/data');
    await store.save();
    expect(sent).toEqual([
      { cmd: 'store.load', args: { path: 'settings.json' } },
      { cmd: 'store.get', args: { path: 'settings.json', key: 'lastDirectory' } },
      { cmd: 'store.set', args: { path: 'settings.json', key: 'lastDirectory', value: '/data' } },
      { cmd: 'store.save', args: { path: 'settings.json' } },
    ]);
  });

  it('puts the message text beside the dialog options', async () => {
    const sent = installCore(() => null);
    const { dialog } = await freshShell();
    await dialog.message('設定を保存しました', { title: '成功', kind: 'info' });
    expect(sent[0]).toEqual({
      cmd: 'dialog.message',
      args: { title: '成功', kind: 'info', message: '設定を保存しました' },
    });
  });

  it('answers arguments nested deeper than the shell reads without sending them', async () => {
    const sent = installCore(() => 'sent');
    const { invoke } = await freshShell();
    const nested = (levels) => {
      let value = 'leaf';
      for (let i = 0; i < levels; i++) value = i % 2 ? { v: value } : [value];
      return value;
    };
    // The message itself and its args are two levels of the shell's 128.
    await expect(invoke('get_dataset_info', { datasetNumber: nested(126) })).resolves.toBe('sent');
    for (const levels of [127, 200, 100000]) {
      await expect(invoke('get_dataset_info', { datasetNumber: nested(levels) })).rejects.toBe(
        'Invalid message: JSON nested deeper than 128 levels',
      );
    }
    expect(sent).toHaveLength(1);
  });

  it('rejects when there is no core to talk to', async () => {
    const { invoke } = await freshShell();
    await expect(invoke('get_dataset_list')).rejects.toMatch(/not reachable/);
  });
});
