// The admin menu behind its password.
import { invoke } from '../shell';
import { submitPassword } from '../lib/password.js';

export async function toggleAdminMenu(page) {
  if (page.current().adminMenuOpen) {
    page.dispatch({ type: 'adminMenuClosed' });
    return;
  }
  try {
    const exists = await invoke('check_admin_password_exists');
    page.dispatch({ type: 'passwordDialogOpened', mode: exists ? 'verify' : 'setup' });
  } catch (error) {
    console.error('パスワード確認エラー:', error);
  }
}

export async function submitPasswordDialog(page) {
  const outcome = await submitPassword(page.current().passwordDialog, invoke);
  if (outcome.unlock) page.dispatch({ type: 'passwordAccepted' });
  else if (outcome.mode) page.dispatch({ type: 'passwordDialogOpened', mode: outcome.mode });
  else page.dispatch({ type: 'passwordRejected', error: outcome.error });
}
