// The page's one screen: input and output choice, the mapping grid, the
// dataset, the settings file, the admin switches, the red list and the run.
import { useEffect, useRef, useState } from 'react';
import { dialog, invoke, listen, Store } from './shell';
import { executeProcess } from './lib/execute.js';
import { createProgressValue } from './lib/progressValue.js';
import {
  applyDatasetInfo,
  columnSignature,
  folderOf,
  remapRows,
  rowsFromDefinitions,
} from './lib/mapping.js';
import { stepSearch } from './lib/datasetSearch.js';
import { submitPassword } from './lib/password.js';
import { isPresent, locationItemsAll, mergeTableData, settingsFileText } from './lib/settingsFile.js';
import AboutDialog from './components/AboutDialog.jsx';
import AdminMenu from './components/AdminMenu.jsx';
import DatasetChooser from './components/DatasetChooser.jsx';
import DatasetRow from './components/DatasetRow.jsx';
import ExecuteRow from './components/ExecuteRow.jsx';
import MappingGrid from './components/MappingGrid.jsx';
import PasswordDialog from './components/PasswordDialog.jsx';
import RedDataPanel from './components/RedDataPanel.jsx';

const ERROR = { title: 'エラー', kind: 'error' };
const SUCCESS = { title: '成功', kind: 'info' };
const JSON_FILTER = [{ name: 'JSON Files', extensions: ['json'] }];
const INPUT_FILTER = [{ name: 'Excel/CSV Files', extensions: ['xls', 'xlsx', 'csv'] }];
const NO_SWITCHES = { skipDataCleaning: false, skipDataValidation: false, skipRedDataCheck: false };
const CLOSED_PASSWORD = { open: false, mode: 'verify', password: '', confirmation: '', error: '' };
const CLOSED_CHOOSER = { open: false, list: [], selected: null };

// The dialogs' starting folder: none while no folder is known.
function startIn(folder) {
  return folder === '' ? {} : { defaultPath: folder };
}

function FileSelectRow({ buttonText, caption, path, onChoose }) {
  return (
    <div className="file-select-row">
      <button type="button" onClick={onChoose}>
        {buttonText}
      </button>
      {path !== '' && (
        <span className="selected-path">
          {caption}
          {path}
        </span>
      )}
    </div>
  );
}

export default function MainScreen() {
  const [selectedFile, setSelectedFile] = useState('');
  const [selectedOutputDir, setSelectedOutputDir] = useState('');
  const [lastDirectory, setLastDirectory] = useState('');
  const [settingsStore, setSettingsStore] = useState(null);
  const [mappingRows, setMappingRows] = useState([]);
  const [excelColumns, setExcelColumns] = useState([]);
  const [lastRunSignature, setLastRunSignature] = useState(null);
  const [datasetNumber, setDatasetNumber] = useState('');
  const [displayDatasetId, setDisplayDatasetId] = useState('');
  const [redDataCheck, setRedDataCheck] = useState('チェックしない');
  const [locationItems, setLocationItems] = useState(() => locationItemsAll(false));
  const [switches, setSwitches] = useState(NO_SWITCHES);
  const [adminMenuOpen, setAdminMenuOpen] = useState(false);
  const [passwordDialog, setPasswordDialog] = useState(CLOSED_PASSWORD);
  const [chooser, setChooser] = useState(CLOSED_CHOOSER);
  const [search, setSearch] = useState({ text: '', hits: [], cursor: -1 });
  const [redDataOpen, setRedDataOpen] = useState(false);
  const [aboutOpen, setAboutOpen] = useState(false);
  const [progress] = useState(createProgressValue);
  const [running, setRunning] = useState(false);

  const grid = useRef(null);
  // Handlers that finish after awaiting the core read the state as it is then.
  const latest = useRef({});
  latest.current = {
    selectedFile,
    selectedOutputDir,
    lastDirectory,
    settingsStore,
    mappingRows,
    excelColumns,
    lastRunSignature,
    datasetNumber,
    displayDatasetId,
    redDataCheck,
    locationItems,
    running,
    ...switches,
  };

  const currentRows = () => grid.current?.getRows() ?? latest.current.mappingRows;
  const setRows = (rows) => {
    setMappingRows(rows);
    latest.current.mappingRows = rows;
    grid.current?.setRows(rows);
  };

  useEffect(() => {
    (async () => {
      const store = await Store.load('settings.json');
      setSettingsStore(store);
      const saved = await store.get('lastDirectory');
      if (typeof saved === 'string' && saved !== '') {
        setLastDirectory(saved);
        console.log('保存されていたディレクトリを読み込み:', saved);
      }
    })();
    (async () => {
      try {
        const definitions = JSON.parse(await invoke('load_velk_columns'));
        setRows(rowsFromDefinitions(definitions));
        await grid.current?.setHeaders([]);
        console.log('velk_columns.jsonを読み込みました:', definitions.length, '件');
      } catch (error) {
        console.error('velk_columns.json読み込みエラー:', error);
      }
    })();
  }, []);

  // Input file and output folder.

  const loadInputColumns = async (path) => {
    const headers = await invoke('get_excel_columns', { path });
    const state = latest.current;
    const signature = columnSignature(headers);
    const changed = columnSignature(state.excelColumns) !== signature;
    setExcelColumns(headers);
    latest.current.excelColumns = headers;
    await grid.current?.setHeaders(headers);
    if (state.lastRunSignature === signature) {
      console.log('直近に処理したファイルと列構成が同一のため、設定を維持します');
      return;
    }
    if (changed) {
      setDatasetNumber('');
      setDisplayDatasetId('');
    }
    setRows(remapRows(currentRows(), headers));
    console.log('取得した列名:', headers);
    console.log('自動マッピング完了');
  };

  const chooseInputFile = async () => {
    try {
      console.log('ファイル選択ダイアログを開きます...');
      const path = await dialog.open({
        directory: false,
        filters: INPUT_FILTER,
        ...startIn(latest.current.lastDirectory),
      });
      console.log('ダイアログ結果:', path);
      if (path === null || path === undefined) return;
      setSelectedFile(path);
      const folder = folderOf(path);
      setLastDirectory(folder);
      const store = latest.current.settingsStore;
      if (store) {
        console.log('Storeに保存中...');
        await store.set('lastDirectory', folder);
        await store.save();
        console.log('ディレクトリを保存しました:', folder);
      }
      console.log('Excel列名を取得中... パス:', path);
      try {
        await loadInputColumns(path);
      } catch (error) {
        console.error('Excelファイル読み込みエラー:', error);
      }
      console.log('選択されたファイル:', path);
    } catch (error) {
      console.error('ファイル選択エラー:', error);
    }
  };

  const chooseOutputFolder = async () => {
    try {
      const folder = await dialog.open({ directory: true });
      if (folder === null || folder === undefined) return;
      setSelectedOutputDir(folder);
      console.log('選択された出力ディレクトリ:', folder);
    } catch (error) {
      console.error('ディレクトリ選択エラー:', error);
    }
  };

  // Dataset number and chooser.

  const applyDatasetNumber = async (text) => {
    setDatasetNumber(text);
    if (text.trim() === '') {
      setDisplayDatasetId('');
      return;
    }
    try {
      const info = await invoke('get_dataset_info', { datasetNumber: text });
      setDisplayDatasetId(info.dataset_id ?? '');
      const rows = grid.current?.getRows();
      if (rows) setRows(applyDatasetInfo(rows, info));
      console.log('データセット情報を取得しました:', info);
    } catch (error) {
      console.error('データセット情報の取得エラー:', error);
      setDisplayDatasetId('');
    }
  };

  const openDatasetChooser = async () => {
    try {
      const list = await invoke('get_dataset_list');
      setChooser({ open: true, list, selected: null });
    } catch (error) {
      console.error('データセット一覧の取得エラー:', error);
      await dialog.message('データセット一覧の取得に失敗しました', ERROR);
    }
  };

  const searchDatasets = () => {
    const next = stepSearch(chooser.list, search.text, search.hits, search.cursor);
    if (!next) return;
    setSearch({ text: search.text, hits: next.hits, cursor: next.cursor });
    setChooser({ ...chooser, selected: next.selected });
  };

  const confirmDatasetChoice = () => {
    const item = chooser.selected === null ? undefined : chooser.list[chooser.selected];
    if (!item) return;
    applyDatasetNumber(item.dataset_number);
    setChooser({ ...chooser, open: false });
  };

  const cancelDatasetChooser = () => {
    setChooser({ ...chooser, open: false });
    setSearch({ text: '', hits: [], cursor: -1 });
  };

  // Conversion settings file.

  const saveConversionSettings = async () => {
    try {
      const text = settingsFileText({
        selectedFile: latest.current.selectedFile,
        rows: currentRows(),
        redDataCheck: latest.current.redDataCheck,
        locationItems: latest.current.locationItems,
      });
      const path = await dialog.save({
        title: '設定を保存',
        filters: JSON_FILTER,
        ...startIn(latest.current.lastDirectory),
      });
      if (path === null || path === undefined) return;
      const contents = Array.from(new TextEncoder().encode(text));
      await invoke('write_file', { path, contents });
      console.log('設定を保存しました:', path);
      await dialog.message('設定を保存しました', SUCCESS);
    } catch (error) {
      console.error('設定保存エラー:', error);
      await dialog.message('設定の保存に失敗しました', ERROR);
    }
  };

  const loadConversionSettings = async () => {
    try {
      const path = await dialog.open({
        directory: false,
        title: '設定を読み込み',
        filters: JSON_FILTER,
        ...startIn(latest.current.lastDirectory),
      });
      if (path === null || path === undefined) return;
      const settings = JSON.parse(await invoke('read_text_file', { path }));
      if (isPresent(settings.inputFile)) setSelectedFile(settings.inputFile);
      if (isPresent(settings.tableData)) setRows(mergeTableData(currentRows(), settings.tableData));
      if (isPresent(settings.redDataCheck)) setRedDataCheck(settings.redDataCheck);
      if (isPresent(settings.locationItems)) setLocationItems(settings.locationItems);
      console.log('設定を読み込みました:', path);
      await dialog.message('設定を読み込みました', SUCCESS);
    } catch (error) {
      console.error('設定読み込みエラー:', error);
      await dialog.message('設定の読み込みに失敗しました', ERROR);
    }
  };

  // Admin lock.

  const toggleAdminMenu = async () => {
    if (adminMenuOpen) {
      setAdminMenuOpen(false);
      return;
    }
    try {
      const exists = await invoke('check_admin_password_exists');
      setPasswordDialog({ ...CLOSED_PASSWORD, open: true, mode: exists ? 'verify' : 'setup' });
    } catch (error) {
      console.error('パスワード確認エラー:', error);
    }
  };

  const submitPasswordDialog = async () => {
    const outcome = await submitPassword(passwordDialog, invoke);
    if (outcome.unlock) {
      setPasswordDialog(CLOSED_PASSWORD);
      setAdminMenuOpen(true);
    } else if (outcome.mode) {
      setPasswordDialog({ ...CLOSED_PASSWORD, open: true, mode: outcome.mode });
    } else {
      setPasswordDialog((dialogState) => ({ ...dialogState, error: outcome.error }));
    }
  };

  // The run.

  const onRun = () => {
    // A second click before the disabled button is drawn must not start a second run.
    if (latest.current.running) return;
    console.log('実行ボタンがクリックされました');
    executeProcess(
      { ...latest.current },
      {
        log: (...args) => console.log(...args),
        message: (text, options) => dialog.message(text, options),
        invoke,
        listen: (event, handler) => listen(event, (e) => handler(e.payload)),
        currentRows,
        setRunning: (value) => {
          latest.current.running = value;
          setRunning(value);
        },
        setProgress: progress.set,
        setLastRunSignature,
      },
    ).catch((error) => console.error('処理エラー:', error));
  };

  return (
    <main className="container">
      <div className="app-wrapper">
        <button type="button" className="info-button" onClick={() => setAboutOpen(true)}>
          <img src="/info_icon.png" alt="情報" />
        </button>
        <FileSelectRow
          buttonText="ファイルを選択"
          caption="選択されたファイル: "
          path={selectedFile}
          onChoose={chooseInputFile}
        />
        <FileSelectRow
          buttonText="出力ディレクトリの選択"
          caption="選択されたディレクトリ: "
          path={selectedOutputDir}
          onChoose={chooseOutputFolder}
        />
        <div className="settings-container">
          <div className="settings-header">
            <span>設定</span>
            <div className="settings-header-buttons">
              <button type="button" onClick={saveConversionSettings}>
                設定を保存
              </button>
              <button type="button" onClick={loadConversionSettings}>
                設定の読み込み
              </button>
              <button type="button" onClick={toggleAdminMenu}>
                {adminMenuOpen ? '管理者メニューを閉じる' : '管理者メニュー'}
              </button>
            </div>
          </div>
          {adminMenuOpen && (
            <AdminMenu
              switches={switches}
              onChange={(key, value) => setSwitches((s) => ({ ...s, [key]: value }))}
            />
          )}
          <div className="settings-content">
            <div className="section-title">項目マッピング</div>
            <DatasetRow
              datasetNumber={datasetNumber}
              displayDatasetId={displayDatasetId}
              onNumberChange={applyDatasetNumber}
              onChoose={openDatasetChooser}
            />
            <MappingGrid ref={grid} />
          </div>
          <RedDataPanel
            open={redDataOpen}
            onToggle={() => setRedDataOpen((open) => !open)}
            category={redDataCheck}
            onCategoryChange={setRedDataCheck}
            locationItems={locationItems}
            onLocationItemChange={(key, value) => setLocationItems((items) => ({ ...items, [key]: value }))}
            onAllLocationItems={(flag) => setLocationItems(locationItemsAll(flag))}
          />
        </div>
        <ExecuteRow running={running} progress={progress} onRun={onRun} />
      </div>
      {chooser.open && (
        <DatasetChooser
          list={chooser.list}
          selected={chooser.selected}
          searchText={search.text}
          hits={search.hits}
          cursor={search.cursor}
          onSelect={(index) => setChooser({ ...chooser, selected: index })}
          onSearchTextChange={(text) => setSearch({ text, hits: [], cursor: -1 })}
          onSearch={searchDatasets}
          onConfirm={confirmDatasetChoice}
          onCancel={cancelDatasetChooser}
        />
      )}
      {passwordDialog.open && (
        <PasswordDialog
          {...passwordDialog}
          onPasswordChange={(password) => setPasswordDialog((d) => ({ ...d, password, error: '' }))}
          onConfirmationChange={(confirmation) =>
            setPasswordDialog((d) => ({ ...d, confirmation, error: '' }))
          }
          onSubmit={submitPasswordDialog}
          onReset={() => setPasswordDialog((d) => ({ ...d, mode: 'reset', password: '', error: '' }))}
          onCancel={() => setPasswordDialog(CLOSED_PASSWORD)}
        />
      )}
      {aboutOpen && <AboutDialog onClose={() => setAboutOpen(false)} />}
    </main>
  );
}
