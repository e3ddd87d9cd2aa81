/* Seed rows of the pump sales for the demo database: the submersible pumps of tanks 1, 2
   and 3 (stp_id = tank id) on relay channels 0 to 2 of the LIM unit 0x501000; tanks 1 and 2
   (the manifolded pair) feed line 1, tank 3 line 2. Pumps 1 and 2 have one hose on each
   line. Pump data arrive once a protocol engine feeds them. */
INSERT INTO tb_stp (stp_id, stp_line, stp_tank, stp_probe, stp_limaddr, stp_limline, stp_visible, stp_signal)
  VALUES (1, 1, 1, 0, 5246976, 0, 'Y', 0);
INSERT INTO tb_stp (stp_id, stp_line, stp_tank, stp_probe, stp_limaddr, stp_limline, stp_visible, stp_signal)
  VALUES (2, 1, 2, 0, 5246976, 1, 'Y', 0);
INSERT INTO tb_stp (stp_id, stp_line, stp_tank, stp_probe, stp_limaddr, stp_limline, stp_visible, stp_signal)
  VALUES (3, 2, 3, 0, 5246976, 2, 'Y', 0);
INSERT INTO tb_hosemap (hsm_pumpid, hsm_hoseid, hsm_line1, hsm_line2, hsm_offset1, hsm_offset2, hsm_useratio, hsm_ratio)
  VALUES (1, 1, 1, 0, 0.0, 0.0, 'N', 100.0);
INSERT INTO tb_hosemap (hsm_pumpid, hsm_hoseid, hsm_line1, hsm_line2, hsm_offset1, hsm_offset2, hsm_useratio, hsm_ratio)
  VALUES (1, 2, 2, 0, 0.0, 0.0, 'N', 100.0);
INSERT INTO tb_hosemap (hsm_pumpid, hsm_hoseid, hsm_line1, hsm_line2, hsm_offset1, hsm_offset2, hsm_useratio, hsm_ratio)
  VALUES (2, 1, 1, 0, 0.0, 0.0, 'N', 100.0);
INSERT INTO tb_hosemap (hsm_pumpid, hsm_hoseid, hsm_line1, hsm_line2, hsm_offset1, hsm_offset2, hsm_useratio, hsm_ratio)
  VALUES (2, 2, 2, 0, 0.0, 0.0, 'N', 100.0);
