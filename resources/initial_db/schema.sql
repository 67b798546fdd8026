-- Tables of the rules database initial.db. STRICT tables make SQLite refuse
-- any value whose storage class does not fit its column, so a slip in the
-- sources fails the build instead of reaching the program.

-- The network's standard columns, in the order the mapping grid shows them.
CREATE TABLE velk_columns (
  id            INTEGER PRIMARY KEY,
  name          TEXT NOT NULL UNIQUE,
  mandatory     INTEGER NOT NULL,
  editor        TEXT NOT NULL,
  editor_values TEXT,
  type          TEXT,
  default_value TEXT,
  length        INTEGER
) STRICT;

-- Validation rules: check scripts, repair scripts and their messages.
CREATE TABLE errorcheck (
  PK_UID        INTEGER PRIMARY KEY,
  ID            INTEGER,
  "column"      TEXT NOT NULL,
  length        INTEGER,
  required      INTEGER,
  "unique"      INTEGER,
  error         TEXT,
  error_code    TEXT,
  error_type    TEXT,
  color         TEXT,
  message       TEXT,
  summary       TEXT,
  repair_script TEXT
) STRICT;

-- The 47 prefectures: Japanese name and romanised name.
CREATE TABLE prefectures (
  name_ja TEXT NOT NULL,
  name_en TEXT NOT NULL
) STRICT;

-- Countries and regions: Japanese name and English name.
CREATE TABLE countries (
  name_ja TEXT NOT NULL,
  name_en TEXT NOT NULL
) STRICT;
