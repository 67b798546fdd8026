// The dataset number and the dataset chooser.
import { dialog, invoke } from '../shell';
import { ERROR } from './dialogs.js';

// Runs on every keystroke in the number field; each answer is applied when it
// arrives, to the rows as they are then.
export async function applyDatasetNumber(page, text) {
  page.dispatch({ type: 'datasetNumberEntered', text });
  if (text.trim() === '') return;
  try {
    const info = await invoke('get_dataset_info', { datasetNumber: text });
    // An answer without the information fails here, before it reaches the state.
    page.dispatch({ type: 'datasetInfoApplied', datasetId: info.dataset_id ?? '', info });
    console.log('データセット情報を取得しました:', info);
  } catch (error) {
    console.error('データセット情報の取得エラー:', error);
    page.dispatch({ type: 'datasetInfoFailed' });
  }
}

export async function openDatasetChooser(page) {
  try {
    const list = await invoke('get_dataset_list');
    page.dispatch({ type: 'chooserOpened', list });
  } catch (error) {
    console.error('データセット一覧の取得エラー:', error);
    await dialog.message('データセット一覧の取得に失敗しました', ERROR);
  }
}

export function confirmDatasetChoice(page) {
  const { chooser } = page.current();
  const item = chooser.selected === null ? undefined : chooser.list[chooser.selected];
  if (!item) return;
  applyDatasetNumber(page, item.dataset_number);
  page.dispatch({ type: 'chooserConfirmed' });
}
