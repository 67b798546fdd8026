// One conversion run from the page: the checks before anything is sent, the
// progress listeners, the call itself and the closing message.
import { checkMandatoryRows, missingMandatoryMessage, MISSING_MANDATORY_TITLE } from './mandatory.js';
import { columnSignature } from './mapping.js';

export const ERROR_TITLE = 'エラー';
export const CONVERSION_ERROR_PREFIX = '処理中にエラーが発生しました: ';

const PROGRESS_EVENTS = [
  ['conversion-progress', '変換進捗:'],
  ['validation-progress', '検証進捗:'],
];

function errorText(error) {
  return error instanceof Error ? error.message : String(error);
}

// `page` is a snapshot of the page state taken at the click; `ui` gives the
// bridge (invoke, listen, message), the console and the state setters.
export async function executeProcess(page, ui) {
  const { log } = ui;
  log('executeProcess関数が呼ばれました');
  if (!page.selectedFile) {
    log('ファイルが選択されていません');
    await ui.message('ファイルを選択してください', { title: ERROR_TITLE, kind: 'error' });
    return;
  }
  if (!page.selectedOutputDir) {
    log('出力ディレクトリが選択されていません');
    await ui.message('出力ディレクトリを選択してください', { title: ERROR_TITLE, kind: 'error' });
    return;
  }
  const signature = columnSignature(page.excelColumns);
  const checkedRows = ui.currentRows();
  log('テーブルデータ:', checkedRows);
  const { lines, missing } = checkMandatoryRows(checkedRows);
  for (const line of lines) log(line);
  log('未入力の必須項目:', missing);
  if (missing.length > 0) {
    await ui.message(missingMandatoryMessage(missing), {
      title: MISSING_MANDATORY_TITLE,
      kind: 'error',
    });
    return;
  }
  log('入力チェックOK');
  ui.setRunning(true);
  ui.setProgress(0);

  const unlisteners = [];
  try {
    for (const [event, label] of PROGRESS_EVENTS) {
      unlisteners.push(
        await ui.listen(event, (payload) => {
          ui.setProgress(payload);
          log(label, payload, '%');
        }),
      );
    }
    const tableData = ui.currentRows();
    log('execute_conversionを呼び出します');
    log('selectedFile:', page.selectedFile);
    log('selectedOutputDir:', page.selectedOutputDir);
    log('tableData:', JSON.stringify(tableData, null, 2));
    log('datasetId:', page.datasetNumber);
    log('redDataCheck:', page.redDataCheck);
    log('locationItems:', JSON.stringify(page.locationItems, null, 2));
    try {
      await ui.invoke('execute_conversion', {
        selectedFile: page.selectedFile,
        selectedOutputDir: page.selectedOutputDir,
        tableData,
        datasetId: page.datasetNumber,
        displayDatasetId: page.displayDatasetId,
        redDataCheck: page.redDataCheck,
        locationItems: page.locationItems,
        skipDataCleaning: page.skipDataCleaning === true,
        skipDataValidation: page.skipDataValidation === true,
        skipRedDataCheck: page.skipRedDataCheck === true,
      });
    } catch (error) {
      log('処理エラー:', error);
      await ui.message(CONVERSION_ERROR_PREFIX + errorText(error), {
        title: ERROR_TITLE,
        kind: 'error',
      });
      return;
    }
    log('execute_conversionが完了しました');
    ui.setLastRunSignature(signature);
    ui.setProgress(100);
    log('処理完了');
    await ui.message('処理が完了しました', { title: '完了', kind: 'info' });
  } finally {
    ui.setRunning(false);
    for (const unlisten of unlisteners) unlisten();
  }
}
