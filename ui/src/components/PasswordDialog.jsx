// The admin password dialog in its three modes.
import { PASSWORD_MODES } from '../lib/password.js';
import Overlay from './Overlay.jsx';

export default function PasswordDialog({
  mode,
  password,
  confirmation,
  error,
  onPasswordChange,
  onConfirmationChange,
  onSubmit,
  onReset,
  onCancel,
}) {
  const texts = PASSWORD_MODES[mode];
  const submitOnEnter = (event) => {
    if (event.key === 'Enter') onSubmit();
  };
  return (
    <Overlay onDismiss={onCancel}>
      <div className="password-dialog">
        <h3>{texts.heading}</h3>
        <div className="password-form">
          <input
            type="password"
            placeholder={texts.placeholder}
            value={password}
            autoFocus
            onChange={(event) => onPasswordChange(event.target.value)}
            onKeyDown={submitOnEnter}
          />
          {mode === 'setup' && (
            <input
              type="password"
              placeholder={texts.confirmPlaceholder}
              value={confirmation}
              onChange={(event) => onConfirmationChange(event.target.value)}
              onKeyDown={submitOnEnter}
            />
          )}
          {error !== '' && <div className="password-error">{error}</div>}
        </div>
        <div className="dialog-buttons">
          <button type="button" onClick={onSubmit}>
            {texts.submit}
          </button>
          <button type="button" onClick={onCancel}>
            キャンセル
          </button>
          {mode === 'verify' && (
            <button type="button" className="password-reset-button" onClick={onReset}>
              リセット
            </button>
          )}
        </div>
      </div>
    </Overlay>
  );
}
