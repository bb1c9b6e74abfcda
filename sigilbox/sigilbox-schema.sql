-- The empty login database the payload carries; the library never alters it.
CREATE TABLE profile (id INTEGER PRIMARY KEY, name TEXT, password TEXT);
CREATE TABLE site (id INTEGER PRIMARY KEY, profile_id NUMERIC, domain TEXT, url TEXT, title TEXT,
                   match_type NUMERIC, ignore numeric default 0);
CREATE TABLE item (id INTEGER PRIMARY KEY, site_id NUMERIC, form_name TEXT, item_name TEXT, item_id TEXT,
                   item_type TEXT, item_value TEXT);
CREATE TABLE settings (id INTEGER PRIMARY KEY, profile_id NUMERIC, name TEXT, value_text TEXT,
                       value_numeric numeric);
CREATE TABLE version (name TEXT PRIMARY KEY, value TEXT);
INSERT INTO profile (id, name, password) VALUES (1, 'default', NULL);
