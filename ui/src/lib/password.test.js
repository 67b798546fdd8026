import { describe, expect, it } from 'vitest';
import { submitPassword } from './password.js';

// A fake core: answers per command, records the calls.
function core(answers) {
  const calls = [];
  const invoke = async (cmd, args) => {
    calls.push([cmd, args]);
    const answer = answers[cmd];
    if (answer instanceof Error) throw answer.message;
    return answer;
  };
  return { invoke, calls };
}

describe('password dialog submit', () => {
  it.each([
    ['setup', '', '', {}, { error: 'パスワードを入力してください' }, []],
    ['setup', '', 'x', {}, { error: 'パスワードを入力してください' }, []],
    ['setup', 'pw', 'pX', {}, { error: 'パスワードが一致しません' }, []],
    ['setup', 'pw', 'pw', { set_admin_password: null }, { unlock: true }, ['set_admin_password']],
    [
      'setup',
      'pw',
      'pw',
      { set_admin_password: new Error('disk') },
      { error: 'パスワードの設定に失敗しました' },
      ['set_admin_password'],
    ],
    [
      'verify',
      '',
      '',
      { verify_admin_password: false },
      { error: 'パスワードが正しくありません' },
      ['verify_admin_password'],
    ],
    ['verify', 'pw', '', { verify_admin_password: true }, { unlock: true }, ['verify_admin_password']],
    [
      'verify',
      'pw',
      '',
      { verify_admin_password: new Error('none') },
      { error: '認証に失敗しました' },
      ['verify_admin_password'],
    ],
    [
      'reset',
      'bad',
      '',
      { verify_admin_password: false },
      { error: '現在のパスワードが正しくありません' },
      ['verify_admin_password'],
    ],
    [
      'reset',
      'pw',
      '',
      { verify_admin_password: true, reset_admin_password: null },
      { mode: 'setup' },
      ['verify_admin_password', 'reset_admin_password'],
    ],
    [
      'reset',
      'pw',
      '',
      { verify_admin_password: true, reset_admin_password: new Error('x') },
      { error: 'リセットに失敗しました' },
      ['verify_admin_password', 'reset_admin_password'],
    ],
    [
      'reset',
      'pw',
      '',
      { verify_admin_password: new Error('x') },
      { error: 'リセットに失敗しました' },
      ['verify_admin_password'],
    ],
  ])('%s with %j/%j', async (mode, password, confirmation, answers, outcome, commands) => {
    const { invoke, calls } = core(answers);
    expect(await submitPassword({ mode, password, confirmation }, invoke)).toEqual(outcome);
    expect(calls.map(([cmd]) => cmd)).toEqual(commands);
  });

  it('sends the typed password unchanged', async () => {
    const { invoke, calls } = core({ verify_admin_password: true });
    await submitPassword({ mode: 'verify', password: ' p w ', confirmation: '' }, invoke);
    expect(calls).toEqual([['verify_admin_password', { password: ' p w ' }]]);
  });
});
