/* Seed rows of the line leak detection for the demo database: the line leak detector of
   pump line 1's sensor segment (tb_stp 1, tank 1; its sensor address stp_probe, set by the
   pump line seed, is V1's line-leak sensor on connector 1, 0x561100), its three tests (object 3 = line, type 8): the 0.1 gph test yearly, the
   0.2 gph test monthly, the catastrophic test whenever the line is quiet, and the limits
   of the three kinds. The tb_stp row is the pump sales and pump line seeds' (loaded after
   this file); the lines are joined with it when the module loads them. */
INSERT INTO tb_lldetector (lld_id, lld_name, lld_stp_settle, lld_stp_on, lld_stp_off, lld_margin,
  lld_stabilized_flow, lld_catastrophic_limit, lld_create_time, lld_visible, lld_mode)
  VALUES (1, 'Line 1', 600, 300, 120, 0.5, 0.5, 30000, datetime('now'), 'Y', 1);
INSERT INTO tb_leakdetect (ldp_object, ldp_objectid, ldp_type, ldp_rate, ldp_howoften, ldp_noseldom,
  ldp_duration, ldp_flags, ldp_retest)
  VALUES (3, 1, 8, 5, 31536000, 33696000, 82800, 0, 0),
         (3, 1, 8, 6, 2592000, 3456000, 82800, 0, 0),
         (3, 1, 8, 7, 0, 0, 180, 0, 5);
INSERT INTO tb_leakdetectex (ldp_type, ldp_rate, ldp_threshold, ldp_delay_onactivity)
  VALUES (8, 5, 0.18927, 120), (8, 6, 0.37854, 120), (8, 7, 30000, 120);
