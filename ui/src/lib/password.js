// The admin password dialog: what each mode shows and what submitting does.

export const PASSWORD_MODES = {
  setup: {
    heading: '管理者パスワードの設定',
    placeholder: 'パスワード',
    confirmPlaceholder: 'パスワード（確認）',
    submit: '設定',
  },
  verify: { heading: '管理者パスワード', placeholder: 'パスワード', submit: '認証' },
  reset: {
    heading: 'パスワードリセット（現在のパスワードを入力）',
    placeholder: '現在のパスワード',
    submit: '確認',
  },
};

// Outcomes: { unlock: true } closes the dialog and opens the admin menu,
// { mode: "setup" } switches the open dialog to setting a new password,
// { error } shows a text inside the dialog.
export async function submitPassword({ mode, password, confirmation }, invoke) {
  if (mode === 'setup') {
    if (password === '') return { error: 'パスワードを入力してください' };
    if (confirmation !== password) return { error: 'パスワードが一致しません' };
    try {
      await invoke('set_admin_password', { password });
    } catch {
      return { error: 'パスワードの設定に失敗しました' };
    }
    return { unlock: true };
  }
  if (mode === 'verify') {
    let ok;
    try {
      ok = await invoke('verify_admin_password', { password });
    } catch {
      return { error: '認証に失敗しました' };
    }
    return ok === true ? { unlock: true } : { error: 'パスワードが正しくありません' };
  }
  try {
    const ok = await invoke('verify_admin_password', { password });
    if (ok !== true) return { error: '現在のパスワードが正しくありません' };
    await invoke('reset_admin_password', {});
  } catch {
    return { error: 'リセットに失敗しました' };
  }
  return { mode: 'setup' };
}
