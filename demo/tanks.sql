/* Seed rows of the tank inventory for the demo database.
   Lengths are in centimetres, volumes in litres, temperatures in degrees Celsius, times
   in seconds. Three tanks: 1 and 2 hold the petrol and form the manifolded group 1,
   tank 3 holds the diesel, entered in API gravity. Tanks 1 and 2 are under statistical
   leak detection (tnk_lt_mode 3, their tb_leakdetect rows of type 3); tank 3 is not.
   The probes sit on unit V1, connector 0, positions 1 to 3 (PNetID 0x561010, 0x561020,
   0x561030; see the probe network's PNetID layout), where the unit simulator's demo scene
   plays them. */

-- Module settings: the defaults, written out.
INSERT INTO tb_tnkmodule (tmd_temp_minlimit, tmd_temp_maxlimit, tmd_temp_maxdiff, tmd_temp_ref,
  tmd_probe_badlimit, tmd_dbf_history, tmd_dbf_activityrate, tmd_dbf_onthreshold, tmd_dbf_onweight,
  tmd_dbf_offthreshold, tmd_dbf_offweight, tmd_dens_maxdiff)
  VALUES (-60.0, 75.0, 5.0, 0, 5, 5, 0.5, 10, 3, 3, 1, 10.0);

-- Timed leak tests: the tank test (type 1) and the volumetric one (type 2). The tank
-- test's delays are short for the demo (a site waits 8 hours after a delivery and 30
-- minutes after activity, a start or a probe failure): tank 3's automatic test can start
-- two minutes after `make run`.
INSERT INTO tb_leakdetectex (ldp_type, ldp_rate, ldp_threshold, ldp_delay_ondelivery, ldp_delay_onactivity,
  ldp_delay_onpoweroff, ldp_delay_onprobeoff) VALUES (1, 2, 0.37854118, 600, 120, 120, 120);
INSERT INTO tb_leakdetectex (ldp_type, ldp_rate, ldp_threshold, ldp_delay_ondelivery, ldp_delay_onactivity,
  ldp_delay_onpoweroff, ldp_delay_onprobeoff) VALUES (2, 1, 0.200626836, 43200, 1800, 1800, 1800);

-- The day ends at 06:00; two shifts, 06:00 to 14:00 and 14:00 to 22:00.
INSERT INTO tb_shifts (srg_type, srg_bgns, srg_ends, srg_name) VALUES (0, 0, 21600, 'Day');
INSERT INTO tb_shifts (srg_type, srg_bgns, srg_ends, srg_name) VALUES (1, 21600, 50400, 'Early');
INSERT INTO tb_shifts (srg_type, srg_bgns, srg_ends, srg_name) VALUES (1, 50400, 79200, 'Late');

-- Product types (0: density from the tables) and products.
INSERT INTO tb_ptype (ptp_id, ptp_type, ptp_flag) VALUES (1, 0, 0);
INSERT INTO tb_product (prd_id, prd_name, prd_type) VALUES (1, 'Petrol 95', 1);
INSERT INTO tb_product (prd_id, prd_name, prd_type) VALUES (2, 'Diesel', 1);
INSERT INTO tb_product (prd_id, prd_name, prd_type) VALUES (3, 'Diesel (API)', 1);

-- Tank 1: hemispherical ends; tank 2: flat ends with a correction table; both petrol
-- (745 kg/m3 at 15 degrees) in group 1. Tank 3: dished ends, diesel of 35.0 API gravity,
-- its chart learned from pump sales (calibration mode).
INSERT INTO tb_tank (tnk_id, tnk_probe, tnk_serialize, tnk_groupid, tnk_productid, tnk_shp_type,
  tnk_shp_diameter, tnk_shp_capacity, tnk_shp_radius, tnk_prd_evap)
  VALUES (1, 5640208, 1, 1, 1, 2, 250.0, 30000.0, 0.0, 0.0);
INSERT INTO tb_tank (tnk_id, tnk_probe, tnk_serialize, tnk_groupid, tnk_productid, tnk_shp_type,
  tnk_shp_diameter, tnk_shp_capacity, tnk_shp_radius, tnk_prd_evap)
  VALUES (2, 5640224, 1, 1, 1, 1, 250.0, 30000.0, 0.0, 0.0);
INSERT INTO tb_tank (tnk_id, tnk_probe, tnk_serialize, tnk_groupid, tnk_productid, tnk_shp_type,
  tnk_shp_diameter, tnk_shp_capacity, tnk_shp_radius, tnk_prd_evap)
  VALUES (3, 5640240, 1, 0, 3, 3, 250.0, 40000.0, 250.0, 0.0);
INSERT INTO tb_tankex (tnk_id, tnk_name, tnk_visible, tnk_safecapacity, tnk_use_bttm, tnk_wtr_float,
  tnk_prd_offset, tnk_wtr_offset, tnk_prd_density, tnk_prd_dty_temp, tnk_prd_dty_hydrometer, tnk_prd_cte,
  tnk_clc_tec, tnk_ref_chart, tnk_lt_mode, tnk_lt_on, tnk_mode, tnk_acr_mode, tnk_acr_segments,
  tnk_acr_bgn_segment, tnk_acr_end_segment, tnk_acr_max_cycles, tnk_acr_req_cycles, tnk_acr_uncc_range)
  VALUES (1, 'Tank 1', 'Y', 28500.0, 'N', 1, 0.0, 0.0, 745.0, 15.0, 'N', 0.0, 12.0, 'N', 3, 'Y', 0, 'N',
          20, 1, 20, 10, 3, 24);
INSERT INTO tb_tankex (tnk_id, tnk_name, tnk_visible, tnk_safecapacity, tnk_use_bttm, tnk_wtr_float,
  tnk_prd_offset, tnk_wtr_offset, tnk_prd_density, tnk_prd_dty_temp, tnk_prd_dty_hydrometer, tnk_prd_cte,
  tnk_clc_tec, tnk_ref_chart, tnk_lt_mode, tnk_lt_on, tnk_mode, tnk_acr_mode, tnk_acr_segments,
  tnk_acr_bgn_segment, tnk_acr_end_segment, tnk_acr_max_cycles, tnk_acr_req_cycles, tnk_acr_uncc_range)
  VALUES (2, 'Tank 2', 'Y', 28500.0, 'N', 1, 0.0, 0.0, 745.0, 15.0, 'N', 0.0, 12.0, 'N', 3, 'Y', 0, 'N',
          20, 1, 20, 10, 3, 24);
INSERT INTO tb_tankex (tnk_id, tnk_name, tnk_visible, tnk_safecapacity, tnk_use_bttm, tnk_wtr_float,
  tnk_prd_offset, tnk_wtr_offset, tnk_prd_density, tnk_prd_dty_temp, tnk_prd_dty_hydrometer, tnk_prd_cte,
  tnk_clc_tec, tnk_ref_chart, tnk_lt_mode, tnk_lt_on, tnk_mode, tnk_acr_mode, tnk_acr_segments,
  tnk_acr_bgn_segment, tnk_acr_end_segment, tnk_acr_max_cycles, tnk_acr_req_cycles, tnk_acr_uncc_range)
  VALUES (3, 'Tank 3', 'Y', 38000.0, 'Y', 1, 0.0, 0.0, 35.0, 15.0, 'N', 0.0, 12.0, 'N', 0, 'N', 0, 'Y',
          20, 1, 20, 10, 3, 24);

INSERT INTO tb_tgroup (grp_id, grp_name, grp_type) VALUES (1, 'Petrol manifold', 1);

-- Tank 2's chart: a little more than the flat-ended cylinder holds.
INSERT INTO tb_tctable (tct_tankid, tct_nodeid, tct_level, tct_volume, tct_visible) VALUES (2, 1, 25.0, 1280.0, 'Y');
INSERT INTO tb_tctable (tct_tankid, tct_nodeid, tct_level, tct_volume, tct_visible) VALUES (2, 2, 62.5, 5050.0, 'Y');
INSERT INTO tb_tctable (tct_tankid, tct_nodeid, tct_level, tct_volume, tct_visible) VALUES (2, 3, 125.0, 15100.0, 'Y');
INSERT INTO tb_tctable (tct_tankid, tct_nodeid, tct_level, tct_volume, tct_visible) VALUES (2, 4, 187.5, 25000.0, 'Y');
INSERT INTO tb_tctable (tct_tankid, tct_nodeid, tct_level, tct_volume, tct_visible) VALUES (2, 5, 250.0, 30000.0, 'Y');

-- Per tank: leak tests of types 1 and 2 (a test a week, overdue after ten days), the
-- delivery thresholds (classes 10, 12 and, for tank 3 with its chart learning, 11), the
-- alarms: water high (4), product low (7), product high (8), overfill (9), and tank 3's
-- density meter tolerance (class 19, 5 % of the product's density).
INSERT INTO tb_leakdetect (ldp_object, ldp_objectid, ldp_type, ldp_rate, ldp_volume_pc, ldp_howoften,
  ldp_noseldom, ldp_duration, ldp_flags, ldp_time, ldp_wday, ldp_threshold, ldp_retest)
  SELECT 1, tnk_id, 1, 2, 50.0, 604800, 864000, 7200, 0, 0, 0, 0.37854118, 0 FROM tb_tank;
INSERT INTO tb_leakdetect (ldp_object, ldp_objectid, ldp_type, ldp_rate, ldp_volume_pc, ldp_howoften,
  ldp_noseldom, ldp_duration, ldp_flags, ldp_time, ldp_wday, ldp_threshold, ldp_retest)
  SELECT 1, tnk_id, 2, 1, 90.0, 0, 0, 10800, 0, 0, 0, 0.200626836, 0 FROM tb_tank;
-- Tank 3's automatic test (type 4): 10 minutes once a day from 10 % full, overdue after
-- two days. It is judged with the type 1 row's volume, 20 % for tank 3 (about a third
-- full), so that its verdict is a real one: about 12 minutes after `make run`
-- tb_tleakreport holds its row (rpt_leak_status 7 while it runs, then the verdict) and
-- tb_alarm the leak test report event (signal 24), opened and ended.
UPDATE tb_leakdetect SET ldp_volume_pc = 20.0 WHERE ldp_objectid = 3 AND ldp_type = 1;
INSERT INTO tb_leakdetect (ldp_object, ldp_objectid, ldp_type, ldp_rate, ldp_volume_pc, ldp_howoften,
  ldp_noseldom, ldp_duration, ldp_flags, ldp_time, ldp_wday, ldp_threshold, ldp_retest)
  VALUES (1, 3, 4, 2, 10.0, 86400, 172800, 600, 0, 0, 0, 0.37854118, 0);
-- Statistical leak detection of tanks 1 and 2 (type 3, rate 2): a compliance report every
-- 14 days, overdue after one more day; no mode flags.
INSERT INTO tb_leakdetect (ldp_object, ldp_objectid, ldp_type, ldp_rate, ldp_volume_pc, ldp_howoften,
  ldp_noseldom, ldp_duration, ldp_flags, ldp_time, ldp_wday, ldp_threshold, ldp_retest)
  SELECT 1, tnk_id, 3, 2, 0.0, 1209600, 86400, 0, 0, 0, 0, 0.0, 0 FROM tb_tank WHERE tnk_id IN (1, 2);
INSERT INTO tb_threshold (thd_object, thd_objectid, thd_objectsubid, thd_class, thd_signal, thd_value,
  thd_histeresis, thd_ondelay, thd_offdelay, thd_flags, thd_visible)
  SELECT 1, tnk_id, 0, 10, 0, 400.0, NULL, 0, 0, 0, 'Y' FROM tb_tank;
-- The stable delivery timer (class 12's off delay): 0 for tanks 1 and 2, whose level-based
-- delivery ends as soon as the rise stops, at the highest history sample; 5 minutes for
-- tank 3.
INSERT INTO tb_threshold (thd_object, thd_objectid, thd_objectsubid, thd_class, thd_signal, thd_value,
  thd_histeresis, thd_ondelay, thd_offdelay, thd_flags, thd_visible)
  SELECT 1, tnk_id, 0, 12, 0, 150.0, NULL, 0, CASE WHEN tnk_id IN (1, 2) THEN 0 ELSE 300 END, 0, 'Y' FROM tb_tank;
INSERT INTO tb_threshold (thd_object, thd_objectid, thd_objectsubid, thd_class, thd_signal, thd_value,
  thd_histeresis, thd_ondelay, thd_offdelay, thd_flags, thd_visible)
  VALUES (1, 3, 0, 11, 0, 0.0, NULL, 0, 120, 0, 'Y');
INSERT INTO tb_threshold (thd_object, thd_objectid, thd_objectsubid, thd_class, thd_signal, thd_value,
  thd_histeresis, thd_ondelay, thd_offdelay, thd_flags, thd_visible)
  SELECT 1, tnk_id, 0, 4, 0, 10.0, NULL, 30, 30, 0, 'Y' FROM tb_tank;
INSERT INTO tb_threshold (thd_object, thd_objectid, thd_objectsubid, thd_class, thd_signal, thd_value,
  thd_histeresis, thd_ondelay, thd_offdelay, thd_flags, thd_visible)
  SELECT 1, tnk_id, 0, 7, 0, 3000.0, NULL, 30, 30, 2, 'Y' FROM tb_tank;
INSERT INTO tb_threshold (thd_object, thd_objectid, thd_objectsubid, thd_class, thd_signal, thd_value,
  thd_histeresis, thd_ondelay, thd_offdelay, thd_flags, thd_visible)
  SELECT 1, tnk_id, 0, 8, 0, 225.0, NULL, 30, 30, 0, 'Y' FROM tb_tank;
INSERT INTO tb_threshold (thd_object, thd_objectid, thd_objectsubid, thd_class, thd_signal, thd_value,
  thd_histeresis, thd_ondelay, thd_offdelay, thd_flags, thd_visible)
  SELECT 1, tnk_id, 0, 9, 0, 235.0, NULL, 0, 30, 0, 'Y' FROM tb_tank;
INSERT INTO tb_threshold (thd_object, thd_objectid, thd_objectsubid, thd_class, thd_signal, thd_value,
  thd_histeresis, thd_ondelay, thd_offdelay, thd_flags, thd_visible)
  VALUES (1, 3, 0, 19, 0, 5.0, NULL, 0, 0, 0, 'Y');
