-- An archive as the first layout (version 1) wrote it: one HV battery, one
-- visit with its configuration and one BMS, and three records of the BMU's
-- log in one stretch. {ID}, {BYTES} and {HEX ...} stand for the dialect's
-- words (the test puts in SQLite's or PostgreSQL's); the rest is as written.
CREATE TABLE schema_version (version INTEGER NOT NULL);
INSERT INTO schema_version (version) VALUES (1);
CREATE TABLE batteries (id {ID}, serial TEXT NOT NULL UNIQUE, family TEXT NOT NULL DEFAULT '');
CREATE TABLE visits (id {ID}, uid TEXT NOT NULL UNIQUE, battery_id BIGINT NOT NULL REFERENCES batteries(id), started TEXT NOT NULL, tool_version TEXT NOT NULL DEFAULT '', battery_type TEXT NOT NULL DEFAULT '', bmu_firmware TEXT NOT NULL DEFAULT '', bms_firmware TEXT NOT NULL DEFAULT '', table_version TEXT NOT NULL DEFAULT '', bms_count INTEGER, module_count TEXT NOT NULL DEFAULT '', reg_0010 INTEGER, reg_0011 INTEGER, reg_0012 INTEGER);
CREATE INDEX visits_battery ON visits (battery_id, started);
CREATE TABLE visit_devices (visit_id BIGINT NOT NULL REFERENCES visits(id), device INTEGER NOT NULL, serial TEXT NOT NULL DEFAULT '', firmware TEXT NOT NULL DEFAULT '', table_a TEXT NOT NULL DEFAULT '', table_b TEXT NOT NULL DEFAULT '', PRIMARY KEY (visit_id, device));
CREATE TABLE segments (id {ID}, battery_id BIGINT NOT NULL REFERENCES batteries(id), device INTEGER NOT NULL);
CREATE TABLE records (id {ID}, battery_id BIGINT NOT NULL REFERENCES batteries(id), device INTEGER NOT NULL, segment_id BIGINT NOT NULL REFERENCES segments(id), pos BIGINT NOT NULL, raw {BYTES} NOT NULL, digest BIGINT NOT NULL, code INTEGER NOT NULL, at TEXT NOT NULL, first_visit BIGINT NOT NULL REFERENCES visits(id), UNIQUE (segment_id, pos));
CREATE INDEX records_digest ON records (battery_id, device, digest);
CREATE INDEX records_time ON records (battery_id, device, at);
CREATE TABLE readings (visit_id BIGINT NOT NULL REFERENCES visits(id), device INTEGER NOT NULL, next_page INTEGER NOT NULL, segment_id BIGINT NOT NULL, oldest_pos BIGINT NOT NULL, PRIMARY KEY (visit_id, device));
INSERT INTO batteries (id, serial, family) VALUES (1, 'T03RXA2301010001', 'HV');
INSERT INTO visits (id, uid, battery_id, started, tool_version, battery_type, bmu_firmware, bms_firmware, table_version, bms_count, module_count, reg_0010, reg_0011, reg_0012) VALUES (1, '6f1c1f64-0d7e-4c55-9a0b-0c2f3e4d5a61', 1, '2023-05-01T08:00:00Z', '1.4.0', 'RXA', 'V3.9-A', 'V3.7-A', 'V5.0', 2, '5', 37, 513, 256);
INSERT INTO visit_devices (visit_id, device, serial, firmware, table_a, table_b) VALUES (1, 1, 'B1-0001', 'V3.7-A', 'V1.2', 'V1.2');
INSERT INTO segments (id, battery_id, device) VALUES (1, 1, 0);
INSERT INTO records (id, battery_id, device, segment_id, pos, raw, digest, code, at, first_visit) VALUES (1, 1, 0, 1, 0, {HEX 0017041e073b0182b70eee7f1a5039bef07ec2347f066ed08f5dc7512447}, 8984929008622669153, 0, '2023-04-30 07:59:01', 1);
INSERT INTO records (id, battery_id, device, segment_id, pos, raw, digest, code, at, first_visit) VALUES (2, 1, 0, 1, 1, {HEX 2017041e08000ce3404300026b6e545594a065685d64c4980bb8d4544a87}, -3774900552221743133, 32, '2023-04-30 08:00:12', 1);
INSERT INTO records (id, battery_id, device, segment_id, pos, raw, digest, code, at, first_visit) VALUES (3, 1, 0, 1, 2, {HEX 0217050108000021a99a01ad219eb59cf6a15ef6f15a1d830bb7ce09d6bb}, -3865503966745680796, 2, '2023-05-01 08:00:00', 1);
INSERT INTO readings (visit_id, device, next_page, segment_id, oldest_pos) VALUES (1, 0, 1, 1, 0);
