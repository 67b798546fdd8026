/*
 * Commands behind the admin lock. Each one reaches the settings store through CoreState, and reads
 * or changes the hash stored under kAdminPasswordHashKey. Set and reset refuse to touch an
 * existing hash while the process is locked, but a first password may be set freely. A successful
 * set or a matching verify unlocks the process.
 */
#include "main/commands/admin_password.hpp"

#include "main/commands/password_hash.hpp"
#include "main/core_state.hpp"

namespace velk {

Result<bool> check_admin_password_exists(AppHandle& app) {
  auto store = app.core_state().settings_store(app);
  VELK_TRY(store);
  return (*store)->has(kAdminPasswordHashKey);
}

Result<void> set_admin_password(AppHandle& app, const std::string& password) {
  CoreState& state = app.core_state();
  auto store = state.settings_store(app);
  VELK_TRY(store);
  // With no stored hash there is nothing to protect, so the first password needs no unlock.
  if ((*store)->has(kAdminPasswordHashKey) && !state.admin_unlocked())
    return fail("管理者パスワードを変更するには、先に現在のパスワードで認証してください");

  auto hash = hash_password(password);
  VELK_TRY(hash);
  (*store)->set(kAdminPasswordHashKey, *hash);
  VELK_TRY((*store)->save());
  // The flag is raised only after save succeeded, so a failed save leaves the lock as it was.
  state.set_admin_unlocked(true);
  return {};
}

Result<bool> verify_admin_password(AppHandle& app, const std::string& password) {
  auto store = app.core_state().settings_store(app);
  VELK_TRY(store);
  auto stored = (*store)->get(kAdminPasswordHashKey);
  if (!stored) return fail("パスワードが設定されていません");
  if (!stored->is_string()) return fail("パスワードハッシュの形式が不正です");
  const auto& text = stored->get_ref<const std::string&>();
  // Parsing first turns a malformed hash into an error rather than an answer of false.
  auto phc = parse_phc_string(text);
  VELK_TRY(phc);
  // Costs no hash of ours asks for would block the window for minutes or
  // hours: such a hash is as malformed as one that is not a text.
  if (!has_bounded_costs(*phc)) return fail("パスワードハッシュの形式が不正です");

  bool matches = verify_password(text, password);
  // A wrong password returns false without relocking a process that was unlocked earlier.
  if (matches) app.core_state().set_admin_unlocked(true);
  return matches;
}

Result<void> reset_admin_password(AppHandle& app) {
  CoreState& state = app.core_state();
  auto store = state.settings_store(app);
  VELK_TRY(store);
  // A missing hash passes this test even while locked, so a reset with no password stored
  // succeeds.
  if ((*store)->has(kAdminPasswordHashKey) && !state.admin_unlocked())
    return fail("管理者パスワードをリセットするには、先に現在のパスワードで認証してください");
  (*store)->remove(kAdminPasswordHashKey);
  return (*store)->save();
}

}  // namespace velk
