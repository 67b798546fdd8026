// What the handlers' native dialogs share.

export const ERROR = { title: 'エラー', kind: 'error' };
export const SUCCESS = { title: '成功', kind: 'info' };

// The dialogs' starting folder: none while no folder is known.
export function startIn(folder) {
  return folder === '' ? {} : { defaultPath: folder };
}

export function cancelled(answer) {
  return answer === null || answer === undefined;
}
