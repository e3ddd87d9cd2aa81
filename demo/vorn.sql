/* Seed rows of the pump line control for the demo database: the manifolded pair, tanks 1
   and 2, on line 1 with one segment each on outputs 0 and 1 of the LIM unit 0x501000
   (5246976), the line leak sensor on tank 1's pump (V1's connector 1, 0x561100); the line alternates between the tanks
   by volume, keeping them within 500 litres; a tank is taken off on its tank-down (16) and
   product low-low (20) alarms. tb_stp rows 1 and 2 belong to the pump sales seed; they are
   made here only when that seed did not make them. LIM data arrive with the line
   interface units. */
INSERT OR IGNORE INTO tb_stp (stp_id, stp_tank, stp_visible) VALUES (1, 1, 'Y');
INSERT OR IGNORE INTO tb_stp (stp_id, stp_tank, stp_visible) VALUES (2, 2, 'Y');
UPDATE tb_stp SET stp_line = 1, stp_limaddr = 5246976, stp_limline = 0, stp_probe = 5640448 WHERE stp_id = 1;
UPDATE tb_stp SET stp_line = 1, stp_limaddr = 5246976, stp_limline = 1, stp_probe = 0 WHERE stp_id = 2;
INSERT INTO tb_threshold (thd_object, thd_objectid, thd_objectsubid, thd_class, thd_signal, thd_value,
  thd_histeresis, thd_ondelay, thd_offdelay, thd_flags, thd_visible)
  VALUES (18, 1, 0, 24, 0, 500.0, 0, 0, 0, 1, 'Y');
INSERT INTO tb_vorn (stp_off, stp_signal) VALUES ('Y', 16);
INSERT INTO tb_vorn (stp_off, stp_signal) VALUES ('Y', 20);
