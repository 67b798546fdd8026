// The admin password that guards the three skip switches of a conversion.
// Only an Argon2id hash is kept, under `admin_password_hash` in the settings
// store. The core enforces the lock itself: the process is "unlocked" once
// verify_admin_password has answered true or set_admin_password has
// succeeded, and changing or deleting a stored password, or skipping a step of
// a conversion, requires that. The flag lives in CoreState; the conversion
// checks its skip switches against it (check_skip_switches_allowed).
#pragma once

#include <string>

#include "common/result.hpp"
#include "main/app_handle.hpp"

namespace velk {

/// The settings-store key of the password hash.
inline constexpr const char* kAdminPasswordHashKey = "admin_password_hash";

/// Whether the store holds `admin_password_hash`, whatever its value.
Result<bool> check_admin_password_exists(AppHandle& app);

/// Stores the hash of `password` (a fresh salt every time) and saves the
/// store; unlocks on success. Replacing a stored password needs the unlocked
/// state ("管理者パスワードを変更するには、先に現在のパスワードで認証してください").
/// Other errors: the hasher's and the store's texts.
Result<void> set_admin_password(AppHandle& app, const std::string& password);

/// Whether `password` matches the stored hash; true unlocks. Errors:
/// "パスワードが設定されていません", "パスワードハッシュの形式が不正です" (not a
/// JSON string), the parser's text for a malformed PHC string.
Result<bool> verify_admin_password(AppHandle& app, const std::string& password);

/// Deletes the stored hash (absent is no error) and saves the store. Deleting
/// a stored hash needs the unlocked state ("管理者パスワードをリセットするには、先に現在のパスワードで認証してください").
Result<void> reset_admin_password(AppHandle& app);

}  // namespace velk
