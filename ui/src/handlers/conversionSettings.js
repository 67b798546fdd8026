// Saving and loading the conversion settings file.
import { dialog, invoke } from '../shell';
import { entriesByLabel, isPresent, settingsFileText } from '../lib/settingsFile.js';
import { cancelled, ERROR, startIn, SUCCESS } from './dialogs.js';

const JSON_FILTER = [{ name: 'JSON Files', extensions: ['json'] }];

export async function saveConversionSettings(page) {
  try {
    const state = page.current();
    const text = settingsFileText({
      selectedFile: state.selectedFile,
      rows: state.rows,
      redDataCheck: state.redDataCheck,
      locationItems: state.locationItems,
    });
    const path = await dialog.save({ title: '設定を保存', filters: JSON_FILTER, ...startIn(state.lastDirectory) });
    if (cancelled(path)) return;
    const contents = Array.from(new TextEncoder().encode(text));
    await invoke('write_file', { path, contents });
    console.log('設定を保存しました:', path);
    await dialog.message('設定を保存しました', SUCCESS);
  } catch (error) {
    console.error('設定保存エラー:', error);
    await dialog.message('設定の保存に失敗しました', ERROR);
  }
}

export async function loadConversionSettings(page) {
  try {
    const path = await dialog.open({
      directory: false,
      title: '設定を読み込み',
      filters: JSON_FILTER,
      ...startIn(page.current().lastDirectory),
    });
    if (cancelled(path)) return;
    const settings = JSON.parse(await invoke('read_text_file', { path }));
    // The parts are taken in this order, each one the file holds, so that a
    // mapping that cannot be read fails after the input path has been taken.
    if (isPresent(settings.inputFile)) page.dispatch({ type: 'settingsInputFileLoaded', path: settings.inputFile });
    if (isPresent(settings.tableData)) {
      page.dispatch({ type: 'settingsMappingLoaded', entries: entriesByLabel(settings.tableData) });
    }
    if (isPresent(settings.redDataCheck)) {
      page.dispatch({ type: 'redDataCategoryChosen', category: settings.redDataCheck });
    }
    if (isPresent(settings.locationItems)) {
      page.dispatch({ type: 'settingsLocationItemsLoaded', items: settings.locationItems });
    }
    console.log('設定を読み込みました:', path);
    await dialog.message('設定を読み込みました', SUCCESS);
  } catch (error) {
    console.error('設定読み込みエラー:', error);
    await dialog.message('設定の読み込みに失敗しました', ERROR);
  }
}
