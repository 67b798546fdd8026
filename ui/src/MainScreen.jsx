// The page's one screen: input and output choice, the mapping grid, the
// dataset, the settings file, the admin switches, the red list and the run.
// The state lives in the page reducer; the handlers live in handlers/.
import { useEffect, useState } from 'react';
import { createProgressValue } from './lib/progressValue.js';
import { usePageState } from './state/usePageState.js';
import { chooseInputFile, chooseOutputFolder, openPage } from './handlers/inputFile.js';
import { applyDatasetNumber, confirmDatasetChoice, openDatasetChooser } from './handlers/dataset.js';
import { loadConversionSettings, saveConversionSettings } from './handlers/conversionSettings.js';
import { submitPasswordDialog, toggleAdminMenu } from './handlers/adminLock.js';
import { runConversion } from './handlers/run.js';
import AboutDialog from './components/AboutDialog.jsx';
import AdminMenu from './components/AdminMenu.jsx';
import DatasetChooser from './components/DatasetChooser.jsx';
import DatasetRow from './components/DatasetRow.jsx';
import ExecuteRow from './components/ExecuteRow.jsx';
import MappingGrid from './components/MappingGrid.jsx';
import PasswordDialog from './components/PasswordDialog.jsx';
import RedDataPanel from './components/RedDataPanel.jsx';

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

function SettingsHeader({ page, adminMenuOpen }) {
  return (
    <div className="settings-header">
      <span>設定</span>
      <div className="settings-header-buttons">
        <button type="button" onClick={() => saveConversionSettings(page)}>
          設定を保存
        </button>
        <button type="button" onClick={() => loadConversionSettings(page)}>
          設定の読み込み
        </button>
        <button type="button" onClick={() => toggleAdminMenu(page)}>
          {adminMenuOpen ? '管理者メニューを閉じる' : '管理者メニュー'}
        </button>
      </div>
    </div>
  );
}

function Dialogs({ state, page }) {
  const { dispatch } = page;
  const { chooser, search, passwordDialog } = state;
  return (
    <>
      {chooser.open && (
        <DatasetChooser
          list={chooser.list}
          selected={chooser.selected}
          searchText={search.text}
          hits={search.hits}
          cursor={search.cursor}
          onSelect={(index) => dispatch({ type: 'datasetSelected', index })}
          onSearchTextChange={(text) => dispatch({ type: 'searchTextChanged', text })}
          onSearch={() => dispatch({ type: 'searchRequested' })}
          onConfirm={() => confirmDatasetChoice(page)}
          onCancel={() => dispatch({ type: 'chooserCancelled' })}
        />
      )}
      {passwordDialog.open && (
        <PasswordDialog
          {...passwordDialog}
          onPasswordChange={(password) => dispatch({ type: 'passwordTyped', password })}
          onConfirmationChange={(confirmation) => dispatch({ type: 'confirmationTyped', confirmation })}
          onSubmit={() => submitPasswordDialog(page)}
          onReset={() => dispatch({ type: 'passwordResetChosen' })}
          onCancel={() => dispatch({ type: 'passwordDialogClosed' })}
        />
      )}
      {state.aboutOpen && <AboutDialog onClose={() => dispatch({ type: 'aboutClosed' })} />}
    </>
  );
}

export default function MainScreen() {
  const [state, page] = usePageState();
  const { dispatch } = page;
  const [progress] = useState(createProgressValue);

  useEffect(() => {
    openPage(page);
  }, [page]);

  return (
    <main className="container">
      <div className="app-wrapper">
        <button type="button" className="info-button" onClick={() => dispatch({ type: 'aboutOpened' })}>
          <img src="/info_icon.png" alt="情報" />
        </button>
        <FileSelectRow
          buttonText="ファイルを選択"
          caption="選択されたファイル: "
          path={state.selectedFile}
          onChoose={() => chooseInputFile(page)}
        />
        <FileSelectRow
          buttonText="出力ディレクトリの選択"
          caption="選択されたディレクトリ: "
          path={state.selectedOutputDir}
          onChoose={() => chooseOutputFolder(page)}
        />
        <div className="settings-container">
          <SettingsHeader page={page} adminMenuOpen={state.adminMenuOpen} />
          {state.adminMenuOpen && (
            <AdminMenu
              switches={state.switches}
              onChange={(key, value) => dispatch({ type: 'switchChanged', key, value })}
            />
          )}
          <div className="settings-content">
            <div className="section-title">項目マッピング</div>
            <DatasetRow
              datasetNumber={state.datasetNumber}
              displayDatasetId={state.displayDatasetId}
              onNumberChange={(text) => applyDatasetNumber(page, text)}
              onChoose={() => openDatasetChooser(page)}
            />
            <MappingGrid
              rows={state.rows}
              rowsReplaced={state.rowsReplaced}
              headers={state.excelColumns}
              columnsBuilt={state.columnsBuilt}
              dispatch={dispatch}
            />
          </div>
          <RedDataPanel
            open={state.redDataOpen}
            onToggle={() => dispatch({ type: 'redDataToggled' })}
            category={state.redDataCheck}
            onCategoryChange={(category) => dispatch({ type: 'redDataCategoryChosen', category })}
            locationItems={state.locationItems}
            onLocationItemChange={(key, value) => dispatch({ type: 'locationItemChanged', key, value })}
            onAllLocationItems={(flag) => dispatch({ type: 'allLocationItemsSet', flag })}
          />
        </div>
        <ExecuteRow running={state.running} progress={progress} onRun={() => runConversion(page, progress)} />
      </div>
      <Dialogs state={state} page={page} />
    </main>
  );
}
