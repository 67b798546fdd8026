// Opening the page, and choosing the input file and the output folder.
import { dialog, invoke, Store } from '../shell';
import { columnSignature, folderOf, rowsFromDefinitions } from '../lib/mapping.js';
import { keepsMapping } from '../state/pageState.js';
import { cancelled, startIn } from './dialogs.js';

const INPUT_FILTER = [{ name: 'Excel/CSV Files', extensions: ['xls', 'xlsx', 'csv'] }];

// The two steps of opening the page, independent of each other.
export function openPage(page) {
  (async () => {
    const store = await Store.load('settings.json');
    page.dispatch({ type: 'storeLoaded', store });
    const saved = await store.get('lastDirectory');
    if (typeof saved === 'string' && saved !== '') {
      page.dispatch({ type: 'lastDirectoryRestored', folder: saved });
      console.log('保存されていたディレクトリを読み込み:', saved);
    }
  })();
  (async () => {
    try {
      const definitions = JSON.parse(await invoke('load_velk_columns'));
      page.dispatch({ type: 'catalogueLoaded', rows: rowsFromDefinitions(definitions) });
      console.log('velk_columns.jsonを読み込みました:', definitions.length, '件');
    } catch (error) {
      console.error('velk_columns.json読み込みエラー:', error);
    }
  })();
}

async function loadInputColumns(page, path) {
  const headers = await invoke('get_excel_columns', { path });
  const signature = columnSignature(headers);
  const kept = keepsMapping(page.current(), signature);
  page.dispatch({ type: 'headersLoaded', headers, signature });
  if (kept) {
    console.log('直近に処理したファイルと列構成が同一のため、設定を維持します');
    return;
  }
  console.log('取得した列名:', headers);
  console.log('自動マッピング完了');
}

export async function chooseInputFile(page) {
  try {
    console.log('ファイル選択ダイアログを開きます...');
    const path = await dialog.open({
      directory: false,
      filters: INPUT_FILTER,
      ...startIn(page.current().lastDirectory),
    });
    console.log('ダイアログ結果:', path);
    if (cancelled(path)) return;
    const folder = folderOf(path);
    page.dispatch({ type: 'inputFileChosen', path, folder });
    const store = page.current().settingsStore;
    if (store) {
      console.log('Storeに保存中...');
      await store.set('lastDirectory', folder);
      await store.save();
      console.log('ディレクトリを保存しました:', folder);
    }
    console.log('Excel列名を取得中... パス:', path);
    try {
      await loadInputColumns(page, path);
    } catch (error) {
      console.error('Excelファイル読み込みエラー:', error);
    }
    console.log('選択されたファイル:', path);
  } catch (error) {
    console.error('ファイル選択エラー:', error);
  }
}

export async function chooseOutputFolder(page) {
  try {
    const folder = await dialog.open({ directory: true });
    if (cancelled(folder)) return;
    page.dispatch({ type: 'outputFolderChosen', folder });
    console.log('選択された出力ディレクトリ:', folder);
  } catch (error) {
    console.error('ディレクトリ選択エラー:', error);
  }
}
