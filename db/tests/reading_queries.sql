-- Every statement the system runs to read system.db, one per line, with its printf
-- placeholders as the callers write them (filled in by the test). Statements that callers
-- build from pieces appear completed. SchemaTest prepares and runs each on the built
-- empty database; a failure means the schema lost a table or column a reader needs.
SELECT alm_id FROM tb_alarm WHERE alm_state = 1 AND alm_signal = %d AND alm_object = %d AND alm_objectid = %d AND alm_objectsubid = %d
SELECT * FROM tb_alarm
SELECT * FROM tb_action INNER JOIN tb_actionarg ON act_actionid = arg_actionid
SELECT sit_id FROM tb_site
SELECT db_version FROM tb_version
SELECT sys_bkp_esn FROM tb_system
SELECT name, sql FROM sqlite_master WHERE type='table' ORDER BY name
SELECT * FROM tb_zemservice WHERE srv_name = 'pnet' AND srv_visible = 'Y';
SELECT * FROM tb_pnet WHERE pnt_visible = 'Y';
SELECT * FROM tb_peripherial WHERE prh_visible = 'Y';
SELECT tb_probe.*, tnk_wtr_float FROM tb_probe LEFT JOIN (SELECT tnk_probe, tnk_wtr_float FROM tb_tank JOIN tb_tankex ON tb_tank.tnk_id = tb_tankex.tnk_id) AS a ON prb_addr = tnk_probe WHERE prb_visible = 'Y' AND prb_type <> 'L';
SELECT * FROM tb_sensor WHERE snr_visible = 'Y' AND snr_type <> 'L';
SELECT * FROM tb_probe WHERE prb_visible = 'Y' AND prb_type = 'L';
SELECT * FROM tb_mdensity INNER JOIN tb_probe ON tb_mdensity.dty_probe = tb_probe.prb_addr WHERE dty_visible = 'Y';
SELECT * FROM tb_tnkmodule
SELECT * FROM tb_leakdetectex
SELECT * FROM tb_shifts
SELECT * FROM ((tb_tank INNER JOIN tb_tankex             ON tb_tank.tnk_id = tb_tankex.tnk_id) INNER JOIN tb_product              ON tb_tank.tnk_productid = tb_product.prd_id) INNER JOIN tb_ptype ON tb_product.prd_type = tb_ptype.ptp_id ORDER BY tb_tank.tnk_id
SELECT * FROM tb_tgroup WHERE grp_id = %d
SELECT * FROM tb_tctable WHERE tct_tankid = %d AND tct_visible = 'Y' ORDER BY tct_nodeid
SELECT * FROM tb_mdensity WHERE dty_tankid = %d AND dty_visible = 'Y' ORDER BY dty_addr
SELECT * FROM tb_leakdetect WHERE (ldp_object = %d AND ldp_objectid = %d)
SELECT * FROM tb_threshold WHERE (thd_object = %d AND thd_objectid = %d AND thd_class = %d AND thd_visible = 'Y')
SELECT * FROM tb_threshold WHERE (thd_object = %d AND thd_objectid = %d AND thd_visible = 'Y')
SELECT * FROM tb_delivery WHERE dry_id = %d
SELECT * FROM tb_tleakreport WHERE rpt_id = %d
SELECT * FROM tb_delivery WHERE dry_tankid = %d AND dry_ends_ct >= %I64d
SELECT * FROM tb_alarm WHERE alm_object = 1 AND alm_state = 1
SELECT * FROM tb_delivery WHERE dry_state = 1 OR dry_state = 2
SELECT * FROM tb_tleakreport  WHERE rpt_leak_status = 7 AND (rpt_type = 1 OR rpt_type = 2)
SELECT a.* FROM tb_delivery AS a JOIN (SELECT dry_dryid FROM tb_delivery WHERE (dry_state = 1 OR dry_state = 2) AND dry_tankid = %ld ) AS b ON a.dry_dryid = b.dry_dryid
SELECT * FROM tb_tleakreport WHERE rpt_tankid = %d AND rpt_type = %d AND rpt_leak_status = %d ORDER BY rpt_occurs DESC
SELECT * FROM tb_threshold WHERE (thd_object = %d AND thd_objectid = %d AND thd_class=%d AND thd_visible = 'Y')
SELECT * FROM tb_delivery WHERE dry_id = %ld
SELECT * FROM tb_delivery WHERE dry_dryid = %ld
SELECT * FROM tb_alarm WHERE alm_state < 2 AND alm_object = 1 AND alm_class = 4
SELECT * FROM tb_tleakreport WHERE rpt_leak_status = 7 AND rpt_type = 3
SELECT * FROM tb_sleakreport WHERE srp_leak_status = 7 AND srp_type = 3
SELECT * FROM tb_sensor WHERE snr_id < 1000
SELECT * FROM tb_threshold WHERE thd_object = '2'
SELECT * FROM tb_alarm WHERE alm_state < 2 AND alm_object = 2
SELECT * FROM tb_input
SELECT sys_out_logic FROM tb_system
SELECT * FROM tb_output
SELECT * FROM tb_tank
SELECT * FROM tb_hosemap
SELECT * FROM tb_stp
select * from tb_passwd where pwd_uid = 1
SELECT * FROM tb_hosemap WHERE (hsm_hoseid = %d AND hsm_pumpid = %d)
SELECT * FROM tb_alarm WHERE alm_state < 2 AND alm_object = 3
SELECT * FROM tb_lleakreport WHERE rpt_leak_status = 7 AND rpt_type = 8
SELECT * FROM (tb_lldetector INNER JOIN tb_stp ON lld_id = stp_id) WHERE stp_probe > 0
SELECT * FROM tb_leakdetect WHERE ldp_object = '3' AND ldp_type = '8'
SELECT * FROM tb_leakdetectex WHERE ldp_type = '8'
SELECT * FROM tb_lldata
SELECT * FROM tb_lleakreport
SELECT * FROM tb_lleakreport WHERE rpt_type = 8
SELECT * FROM tb_lleakreport WHERE rpt_type = 8 AND rpt_leak_status = 7
SELECT * FROM tb_lleakreport WHERE rpt_type = 8 AND rpt_leak_status > 1 AND NOT rpt_leak_status = 7
SELECT * FROM tb_lleakreport WHERE rpt_type = 8 AND rpt_leak_status < 2
SELECT * FROM tb_lleakreport WHERE rpt_type = 8 AND rpt_leak_status = 0
SELECT * FROM tb_stp WHERE stp_limaddr > 0;
SELECT * FROM tb_lldetector WHERE lld_lim > 0;
SELECT * FROM tb_vorn WHERE stp_off = 'Y';
SELECT * FROM tb_threshold WHERE (thd_class = %u AND thd_object = %u AND thd_objectid = %u);
SELECT dry_occurs FROM tb_delivery WHERE dry_state > 2 AND dry_tankid = %u ORDER BY dry_ends DESC
SELECT * FROM tb_leakdetect WHERE ldp_object = '1' AND ldp_type = '3'
SELECT * FROM tb_sleakreport
SELECT * FROM tb_tleakreport
SELECT * FROM tb_sleakreport WHERE srp_type = 3
SELECT * FROM tb_tleakreport WHERE rpt_type = 3
SELECT * FROM tb_sleakreport WHERE srp_type = 3 AND srp_leak_status = 7
SELECT * FROM tb_tleakreport WHERE rpt_type = 3 AND rpt_leak_status = 7
SELECT * FROM tb_sleakreport WHERE srp_type = 3 AND srp_leak_status > 1 AND NOT srp_leak_status = 7
SELECT * FROM tb_tleakreport WHERE rpt_type = 3 AND rpt_leak_status > 1 AND NOT rpt_leak_status = 7
SELECT * FROM tb_sleakreport WHERE srp_type = 3 AND srp_leak_status < 2
SELECT * FROM tb_tleakreport WHERE rpt_type = 3 AND rpt_leak_status < 2
SELECT * FROM tb_sleakreport WHERE srp_type = 3 AND srp_leak_status = 0
SELECT * FROM tb_tleakreport WHERE rpt_type = 3 AND rpt_leak_status = 0
SELECT * FROM tb_tleakreport WHERE rpt_type < 3 AND rpt_type > 0 AND rpt_leak_status < 2
SELECT * FROM tb_tank INNER JOIN tb_tankex ON tb_tank.tnk_id = tb_tankex.tnk_id
SELECT * FROM tb_sldcounter WHERE scn_tankid = %d AND scn_type = %d
SELECT tb_tank.tnk_id FROM tb_tank             INNER JOIN tb_tankex ON tb_tank.tnk_id = tb_tankex.tnk_id             WHERE tnk_visible = 'Y' ORDER BY tb_tank.tnk_id
SELECT * FROM tb_stp WHERE stp_visible = 'Y' AND stp_limaddr > 0 AND stp_limline >= 0 ORDER BY stp_line
SELECT * FROM tb_site
SELECT * FROM tb_tgroup WHERE grp_id = %ld
SELECT * FROM tb_ptype WHERE ptp_id = %ld
SELECT * FROM tb_hosemap ORDER BY hsm_pumpid
SELECT * FROM tb_stp WHERE stp_tank = %d AND stp_visible = 'Y' ORDER BY stp_line
SELECT * FROM ((tb_tank INNER JOIN tb_tankex             ON tb_tank.tnk_id = tb_tankex.tnk_id) INNER JOIN tb_product              ON tb_tank.tnk_productid = tb_product.prd_id) INNER JOIN tb_ptype ON tb_product.prd_type = tb_ptype.ptp_id WHERE tb_tank.tnk_id = %ld
SELECT * FROM tb_delivery WHERE dry_tankid = %ld AND dry_state = %d ORDER BY dry_id desc
SELECT tb_abook.*, tb_remote.*, tb_contact.cct_title FROM tb_abook INNER JOIN tb_remote ON tb_remote.rmt_targetid = tb_abook.adb_id LEFT OUTER JOIN tb_contact ON tb_contact.cct_id=tb_abook.adb_refid WHERE rmt_actionid = %d
SELECT * FROM tb_alarm WHERE alm_id = %d
SELECT * FROM tb_alarm WHERE alm_object = 8 AND alm_state < 2
SELECT * FROM tb_abook WHERE adb_target='%s'
SELECT * FROM tb_ispservice WHERE isp_type = 2
SELECT * FROM tb_zemservice WHERE srv_name='ppp'
SELECT tb_ispservice.*, tb_site.sit_id FROM tb_ispservice, tb_site WHERE isp_type = 0
SELECT tb_ispservice.*, tb_site.sit_id FROM tb_ispservice, tb_site WHERE isp_type = 1
SELECT * FROM tb_zemservice INNER JOIN tb_serial ON tb_zemservice.srv_iface=tb_serial.ser_iface WHERE srv_name='sms' AND srv_proto='gsm'
SELECT isp_email FROM tb_ispservice WHERE isp_type = 0
SELECT crn_id, crn_min, crn_hour, crn_month, crn_dmonth, crn_year, crn_dweek, crn_code, crn_actionid, crn_lastrun, crn_firsttime, crn_lasttime, crn_nextrun,       crn_actionid, crn_overdue, crn_evt_signal, crn_evt_object, crn_evt_objectid, crn_evt_objectsubid, crn_evt_onstate, crn_execstate, arg_arg1, arg_arg2,arg_arg3,       adb_type, adb_id       FROM tb_schedule       INNER JOIN tb_actionarg ON tb_schedule.crn_actionid=tb_actionarg.arg_actionid       LEFT JOIN tb_remote on tb_actionarg.arg_actionid = tb_remote.rmt_actionid       LEFT JOIN tb_abook on tb_remote.rmt_targetid = tb_abook.adb_id
SELECT * FROM tb_serial WHERE ser_iface = '%s'
SELECT lld_name FROM tb_lldetector WHERE lld_id = %d;
SELECT DISTINCT tnk_productid FROM tb_tank;
SELECT DISTINCT rpt_tankid FROM tb_tleakreport WHERE rpt_tankid < 9
SELECT * FROM tb_site;
SELECT thd_value, thd_flags FROM tb_threshold WHERE thd_object = %d AND thd_objectid = %d  AND thd_class = %d AND thd_visible = 'Y'
SELECT MAX(rpt_period_bgn) AS rpt_shift_bgn, rpt_type FROM tb_treport GROUP BY rpt_type ORDER BY rpt_type DESC
SELECT ldp_type FROM tb_leakdetect WHERE ldp_object = 1
SELECT alm_id FROM tb_alarm WHERE alm_state = 2 AND alm_checkedout IS NULL AND alm_class <> 2 AND alm_signal <> 24 AND alm_signal <> 25;
SELECT a.*, tnk_id, snr_id, snr_model, snr_location, rpt_leak_status, rpt_rate, lld_name FROM tb_alarm AS a JOIN (SELECT alm_signal,alm_object,alm_objectid,alm_objectsubid,MAX(alm_occurs) AS alm_occurs FROM tb_alarm WHERE (alm_state = 1 OR (alm_state > 0 AND alm_checkedout IS NULL)) AND alm_object <> 10 AND (alm_signal IN (1,2,6,8,9,16,17,18,19,20,21,22,25,26,27,30,31,33,37,38,39,43) OR (alm_signal > 63 AND alm_signal < 128)) GROUP BY alm_object,alm_objectid,alm_objectsubid,alm_signal) AS b ON (a.alm_signal = b.alm_signal AND a.alm_object = b.alm_object AND a.alm_objectid = b.alm_objectid AND a.alm_objectsubid = b.alm_objectsubid) LEFT JOIN tb_tank ON (a.alm_object = 10 AND a.alm_objectid = tnk_probe) LEFT JOIN tb_sensor ON ((a.alm_object = 11 AND a.alm_objectid = snr_addr) OR (a.alm_object = 2 AND a.alm_objectid = snr_id)) LEFT JOIN tb_lleakreport ON (a.alm_object = 3 AND a.alm_link = rpt_id) LEFT JOIN tb_lldetector ON (a.alm_object = 3 AND a.alm_objectid = lld_id) WHERE a.alm_occurs = b.alm_occurs ORDER BY a.alm_occurs DESC
SELECT tb_alarm.*, alm_occurs AS alm_time, tnk_id, snr_id, snr_model, snr_location, rpt_leak_status, rpt_rate, lld_name FROM tb_alarm LEFT JOIN tb_tank ON (alm_object = 10 AND alm_objectid = tnk_probe) LEFT JOIN tb_sensor ON ((alm_object = 11 AND alm_objectid = snr_addr) OR (alm_object = 2 AND alm_objectid = snr_id)) LEFT JOIN tb_lleakreport ON (alm_object = 3 AND alm_link = rpt_id) LEFT JOIN tb_lldetector ON (alm_object = 3 AND alm_objectid = lld_id) WHERE (alm_state = 1 OR alm_state = 2) AND alm_object <> 10 AND (alm_signal IN (1,2,6,8,9,16,17,20,21,25,26, 27,31,38,39,43) OR (alm_signal > 63 AND alm_signal < 128)) UNION SELECT tb_alarm.*, alm_ends AS alm_time, tnk_id, snr_id, snr_model, snr_location, rpt_leak_status, rpt_rate, lld_name FROM tb_alarm LEFT JOIN tb_tank ON (alm_object = 10 AND alm_objectid = tnk_probe) LEFT JOIN tb_sensor ON ((alm_object = 11 AND alm_objectid = snr_addr) OR (alm_object = 2 AND alm_objectid = snr_id)) LEFT JOIN tb_lleakreport ON (alm_object = 3 AND alm_link = rpt_id) LEFT JOIN tb_lldetector ON (alm_object = 3 AND alm_objectid = lld_id) WHERE alm_state = 2  AND alm_object <> 10 AND (alm_signal IN (1,2,6,8,9,16,17,20,21,25,26, 27,31,38,39,43) OR (alm_signal > 63 AND alm_signal < 128)) ORDER BY alm_time DESC
SELECT tb_alarm.*, alm_occurs AS alm_time, tnk_id, snr_id, snr_model, snr_location, rpt_leak_status, rpt_rate, lld_name FROM tb_alarm LEFT JOIN tb_tank ON (alm_object = 10 AND alm_objectid = tnk_probe) LEFT JOIN tb_sensor ON ((alm_object = 11 AND alm_objectid = snr_addr) OR (alm_object = 2 AND alm_objectid = snr_id)) LEFT JOIN tb_lleakreport ON (alm_object = 3 AND alm_link = rpt_id) LEFT JOIN tb_lldetector ON (alm_object = 3 AND alm_objectid = lld_id) WHERE (alm_state = 1 OR alm_state = 2) AND alm_object IN (0, 1, 7, 8) AND (alm_signal IN (1, 2, 6, 8, 9, 18, 19, 20, 22, 30, 33, 37) OR (alm_signal > 63 AND alm_signal < 128)) UNION SELECT tb_alarm.*, alm_ends AS alm_time, tnk_id, snr_id, snr_model, snr_location, rpt_leak_status, rpt_rate, lld_name FROM tb_alarm LEFT JOIN tb_tank ON (alm_object = 10 AND alm_objectid = tnk_probe) LEFT JOIN tb_sensor ON ((alm_object = 11 AND alm_objectid = snr_addr) OR (alm_object = 2 AND alm_objectid = snr_id)) LEFT JOIN tb_lleakreport ON (alm_object = 3 AND alm_link = rpt_id) LEFT JOIN tb_lldetector ON (alm_object = 3 AND alm_objectid = lld_id) WHERE alm_state = 2 AND alm_object IN (0, 1, 7, 8) AND (alm_signal IN (1, 2, 6, 8, 9, 18, 19, 20, 22, 30, 33, 37) OR (alm_signal > 63 AND alm_signal < 128)) ORDER BY alm_time DESC
SELECT tb_alarm.*, tnk_id, snr_id, snr_model, snr_location, rpt_leak_status, rpt_rate, lld_name FROM tb_alarm LEFT JOIN tb_tank ON (alm_object = 10 AND alm_objectid = tnk_probe) LEFT JOIN tb_sensor ON ((alm_object = 11 AND alm_objectid = snr_addr) OR (alm_object = 2 AND alm_objectid = snr_id)) LEFT JOIN tb_lleakreport ON (alm_object = 3 AND alm_link = rpt_id) LEFT JOIN tb_lldetector ON (alm_object = 3 AND alm_objectid = lld_id) WHERE alm_state = 1  AND alm_object <> 10 AND (alm_signal IN (1,2,6,8,9,16,17,18,19,20,21,22,25,26, 27,30,31,33,37,38,39,43) OR (alm_signal > 63 AND alm_signal < 128)) ORDER BY alm_occurs DESC
SELECT a.*, dry_prd_increase, ((dry_end_prd_volume - dry_bgn_prd_volume) / dry_prd_increase) * a.dry_volume AS dry_volume_p, ((dry_end_prd_volume - dry_bgn_prd_volume) / dry_prd_increase) * a.dry_volume_tc AS dry_volume_tc_p, ((dry_end_prd_volume - dry_bgn_prd_volume) / dry_prd_increase) * a.dry_sale AS dry_sale_p FROM tb_delivery AS a JOIN (SELECT SUM(dry_end_prd_volume - dry_bgn_prd_volume) AS dry_prd_increase, dry_dryid FROM tb_delivery WHERE dry_state > 2 GROUP BY dry_dryid) AS b ON a.dry_dryid = b.dry_dryid AND dry_tankid = %d AND dry_serialize = %u ORDER BY dry_ends DESC
SELECT * FROM tb_tleakreport WHERE rpt_tankid = %d AND rpt_leak_status <> 7 AND rpt_leak_status <> 6 AND rpt_type IN (1,  2) ORDER BY rpt_occurs DESC
SELECT * FROM tb_treport WHERE rpt_type = %d AND rpt_tankid = %d AND rpt_serialize = %d AND strftime('%%j', rpt_period_bgn) = strftime('%%j', '%s') ORDER BY rpt_period_bgn ASC
SELECT alm_signal, alm_occurs FROM tb_alarm WHERE alm_object = %u AND alm_objectid = %d AND alm_state = %d AND alm_signal IN (16, 17, 18, 19, 20, 21, 22, 25, 26, 27, 30, 31, 33, 37, 38, 39)ORDER BY alm_occurs DESC
SELECT a.* FROM tb_tleakreport AS a JOIN (SELECT MAX(rpt_occurs) AS rpt_occurs, MAX(rpt_id) AS rpt_id FROM tb_tleakreport WHERE (rpt_leak_status = 0 AND rpt_tankid = %u AND rpt_rate = %u) GROUP BY strftime('%%m',rpt_occurs) ) AS b ON (a.rpt_id = b.rpt_id) ORDER BY rpt_occurs ASC
SELECT * FROM tb_tleakreport WHERE rpt_tankid = %d AND rpt_leak_status <> 7 AND rpt_rate = %u ORDER BY rpt_occurs DESC
SELECT * FROM tb_tleakreport WHERE rpt_tankid = %d AND rpt_leak_status <> 7 AND rpt_leak_status <> 6 AND rpt_type IN (1, 2) ORDER BY rpt_occurs DESC
SELECT * FROM tb_tleakreport WHERE rpt_tankid = %d AND rpt_leak_status = 0 AND rpt_type <> 3 ORDER BY rpt_occurs DESC
SELECT * FROM tb_tleakreport WHERE rpt_tankid = %d AND rpt_leak_status = 0 AND rpt_type <> 3 AND rpt_rate <> %d ORDER BY rpt_occurs DESC
SELECT alm_object, alm_objectsubid, alm_signal, alm_occurs, alm_overstep, snr_model, snr_location FROM tb_alarm JOIN tb_sensor ON ((alm_object = 11 AND alm_objectid = snr_addr) OR (alm_object = 2 AND alm_objectid = snr_id)) WHERE alm_state = %u AND snr_id = %d ORDER BY alm_occurs DESC;
SELECT rpt_ends, rpt_leak_status FROM tb_lleakreport WHERE (rpt_leak_status < 2 AND rpt_type = %d AND rpt_lldid = %d AND rpt_rate = %d) ORDER BY rpt_ends DESC;
SELECT MIN(rpt_ends) AS rpt_ends FROM tb_lleakreport WHERE (rpt_leak_status = 0 AND rpt_type = %d AND rpt_lldid = %d AND rpt_rate = %d) GROUP BY strftime('%%Y', rpt_ends),strftime('%%m', rpt_ends) ORDER BY rpt_ends DESC
SELECT rpt_ends FROM tb_lleakreport WHERE (rpt_leak_status = 0 AND rpt_type = %d AND rpt_lldid = %d AND rpt_rate = %d) ORDER BY rpt_ends DESC
SELECT MIN(rpt_period_bgn) AS min_period_bgn, MAX(rpt_period_end) AS max_period_end,SUM(rpt_bgn_prd_volume) AS ttl_bgn_prd_volume,SUM(rpt_prd_delivery) AS ttl_prd_delivery,SUM(rpt_prd_sale) AS ttl_prd_sale,SUM(rpt_end_prd_volume) AS ttl_end_prd_volume,MAX(rpt_end_wtr_level) AS max_end_wtr_level FROM tb_treport INNER JOIN tb_tank ON (rpt_serialize = tnk_serialize AND rpt_tankid = tnk_id AND rpt_productid = %d AND rpt_type = %d AND strftime('%%j', rpt_period_bgn) <= strftime('%%j', '%s') ) GROUP BY strftime('%%j', rpt_period_bgn) ORDER BY min_period_bgn DESC;
SELECT MIN(rpt_period_bgn) AS min_period_bgn, MAX(rpt_period_end) AS max_period_end,SUM(rpt_bgn_prd_volume) AS ttl_bgn_prd_volume,SUM(rpt_prd_delivery) AS ttl_prd_delivery,SUM(rpt_prd_sale) AS ttl_prd_sale,SUM(rpt_end_prd_volume) AS ttl_end_prd_volume,SUM(rpt_prd_delivery_bstock) AS ttl_prd_delivery_bstock FROM tb_treport INNER JOIN tb_tank ON (rpt_serialize = tnk_serialize AND rpt_tankid = tnk_id AND rpt_productid = %d AND rpt_type = %d AND strftime('%%j', rpt_period_bgn) <= strftime('%%j', '%s') ) GROUP BY strftime('%%j', rpt_period_bgn) ORDER BY min_period_bgn DESC;
SELECT MIN(rpt_period_bgn) AS min_period_bgn, MAX(rpt_period_end) AS max_period_end,SUM(rpt_prd_delivery - rpt_prd_delivery_bstock) AS ttl_prd_dlvr_var,SUM(rpt_prd_sale - (rpt_bgn_prd_volume + rpt_prd_delivery - rpt_end_prd_volume)) AS ttl_prd_sale_var,SUM(rpt_prd_sale - rpt_prd_sale_cp) AS ttl_prd_meter_var,SUM(rpt_prd_temperature_var) AS ttl_prd_temperature_var,SUM(rpt_prd_evaporation_var) AS ttl_prd_evaporation_var,SUM(rpt_end_wtr_volume - rpt_bgn_wtr_volume) AS ttl_wtr_volume_var,SUM(rpt_prd_unacc_volume) AS ttl_prd_unacc_volume FROM tb_treport INNER JOIN tb_tank ON (rpt_serialize = tnk_serialize AND rpt_tankid = tnk_id AND rpt_productid = %d AND rpt_type = %d AND strftime('%%j', rpt_period_bgn) <= strftime('%%j', '%s') ) GROUP BY strftime('%%j', rpt_period_bgn) ORDER BY min_period_bgn DESC;
SELECT rpt_period_bgn,rpt_period_end,rpt_bgn_prd_level,rpt_end_prd_level,rpt_bgn_prd_volume,rpt_end_prd_volume,rpt_prd_sale,rpt_prd_delivery_bstock,rpt_prd_delivery FROM tb_treport INNER JOIN tb_tank ON (rpt_serialize = tnk_serialize AND rpt_tankid = tnk_id AND rpt_type = 0 AND rpt_tankid = %d AND (rpt_period_bgn BETWEEN datetime('now', '-62 days') AND datetime('now'))) ORDER BY rpt_period_bgn ASC
SELECT MIN(rpt_period_bgn) AS min_period_bgn, MAX(rpt_period_end) AS max_period_end,SUM(rpt_bgn_prd_volume) AS ttl_bgn_prd_volume,SUM(rpt_prd_delivery) AS ttl_prd_delivery,SUM(rpt_prd_sale) AS ttl_prd_sale,SUM(rpt_end_prd_volume) AS ttl_end_prd_volume,MAX(rpt_end_wtr_level) AS max_end_wtr_level FROM tb_treport INNER JOIN tb_tank ON (rpt_serialize = tnk_serialize AND rpt_tankid = tnk_id AND rpt_productid = %d AND rpt_type = 0 AND rpt_period_bgn >= datetime('now', '-64 days') AND strftime('%%m', rpt_period_bgn) = strftime('%%m', datetime('now')) ) GROUP BY strftime('%%j', rpt_period_bgn) ORDER BY min_period_bgn ASC;
SELECT MIN(rpt_period_bgn) AS min_period_bgn, MAX(rpt_period_end) AS max_period_end,SUM(rpt_bgn_prd_volume) AS ttl_bgn_prd_volume,SUM(rpt_prd_delivery) AS ttl_prd_delivery,SUM(rpt_prd_sale) AS ttl_prd_sale,SUM(rpt_end_prd_volume) AS ttl_end_prd_volume,SUM(rpt_prd_delivery_bstock) AS ttl_prd_delivery_bstock FROM tb_treport INNER JOIN tb_tank ON (rpt_serialize = tnk_serialize AND rpt_tankid = tnk_id AND rpt_productid = %d AND rpt_type = %d AND rpt_period_bgn >= datetime('now', '-64 days') AND strftime('%%m', rpt_period_bgn) = strftime('%%m', datetime('now')) ) GROUP BY strftime('%%j', rpt_period_bgn) ORDER BY min_period_bgn ASC;
SELECT MIN(rpt_period_bgn) AS min_period_bgn, MAX(rpt_period_end) AS max_period_end,SUM(rpt_prd_delivery - rpt_prd_delivery_bstock) AS ttl_prd_dlvr_var,SUM(rpt_prd_sale - (rpt_bgn_prd_volume + rpt_prd_delivery - rpt_end_prd_volume)) AS ttl_prd_sale_var,SUM(rpt_prd_sale - rpt_prd_sale_cp) AS ttl_prd_meter_var,SUM(rpt_prd_temperature_var) AS ttl_prd_temperature_var,SUM(rpt_prd_evaporation_var) AS ttl_prd_evaporation_var,SUM(rpt_end_wtr_volume - rpt_bgn_wtr_volume) AS ttl_wtr_volume_var,SUM(rpt_prd_unacc_volume) AS ttl_prd_unacc_volume FROM tb_treport INNER JOIN tb_tank ON (rpt_serialize = tnk_serialize AND rpt_tankid = tnk_id AND rpt_productid = %d AND rpt_type = %d AND rpt_period_bgn >= datetime('now', '-64 days') ) GROUP BY strftime('%%m', rpt_period_bgn) ORDER BY min_period_bgn DESC;
SELECT MIN(rpt_period_bgn) AS min_period_bgn, MAX(rpt_period_end) AS max_period_end,SUM(rpt_prd_delivery - rpt_prd_delivery_bstock) AS ttl_prd_dlvr_var,SUM(rpt_prd_sale - (rpt_bgn_prd_volume + rpt_prd_delivery - rpt_end_prd_volume)) AS ttl_prd_sale_var,SUM(rpt_prd_sale - rpt_prd_sale_cp) AS ttl_prd_meter_var,SUM(rpt_prd_temperature_var) AS ttl_prd_temperature_var,SUM(rpt_prd_evaporation_var) AS ttl_prd_evaporation_var,SUM(rpt_end_wtr_volume - rpt_bgn_wtr_volume) AS ttl_wtr_volume_var,SUM(rpt_prd_unacc_volume) AS ttl_prd_unacc_volume FROM tb_treport INNER JOIN tb_tank ON (rpt_serialize = tnk_serialize AND rpt_tankid = tnk_id AND rpt_productid = %d AND rpt_type = 0 AND rpt_period_bgn >= datetime('now', '-64 days') AND strftime('%%m', rpt_period_bgn) = strftime('%%m', datetime('now')) ) GROUP BY strftime('%%j', rpt_period_bgn) ORDER BY min_period_bgn ASC;
SELECT MIN(rpt_period_bgn) AS min_period_bgn, MAX(rpt_period_end) AS max_period_end,SUM(rpt_bgn_prd_volume) AS ttl_bgn_prd_volume,SUM(rpt_prd_delivery) AS ttl_prd_delivery,SUM(rpt_prd_sale) AS ttl_prd_sale,SUM(rpt_end_prd_volume) AS ttl_end_prd_volume,SUM(rpt_prd_delivery_bstock) AS ttl_prd_delivery_bstock FROM tb_treport INNER JOIN tb_tank ON (rpt_serialize = tnk_serialize AND rpt_tankid = tnk_id AND rpt_productid = %d AND rpt_type = %d AND rpt_period_bgn >= datetime('now', '-64 days') AND strftime('%%W', rpt_period_bgn) = strftime('%%W', datetime('now')) ) GROUP BY strftime('%%j', rpt_period_bgn) ORDER BY min_period_bgn ASC;
SELECT MIN(rpt_period_bgn) AS min_period_bgn, MAX(rpt_period_end) AS max_period_end,SUM(rpt_prd_delivery - rpt_prd_delivery_bstock) AS ttl_prd_dlvr_var,SUM(rpt_prd_sale - (rpt_bgn_prd_volume + rpt_prd_delivery - rpt_end_prd_volume)) AS ttl_prd_sale_var,SUM(rpt_prd_sale - rpt_prd_sale_cp) AS ttl_prd_meter_var,SUM(rpt_prd_temperature_var) AS ttl_prd_temperature_var,SUM(rpt_prd_evaporation_var) AS ttl_prd_evaporation_var,SUM(rpt_end_wtr_volume - rpt_bgn_wtr_volume) AS ttl_wtr_volume_var,SUM(rpt_prd_unacc_volume) AS ttl_prd_unacc_volume FROM tb_treport INNER JOIN tb_tank ON (rpt_serialize = tnk_serialize AND rpt_tankid = tnk_id AND rpt_productid = %d AND rpt_type = %d AND rpt_period_bgn >=  datetime('now', '-64 days') AND strftime('%%W', rpt_period_bgn) = strftime('%%W', datetime('now')) ) GROUP BY strftime('%%j', rpt_period_bgn) ORDER BY min_period_bgn ASC;
SELECT a.* FROM tb_inventory AS a JOIN (SELECT inv_tankid, MAX(inv_time) AS inv_time FROM tb_inventory WHERE inv_tankid = %d AND inv_serialize = %d GROUP BY inv_tankid) AS b ON (a.inv_tankid = b.inv_tankid) WHERE strftime('%%j', a.inv_time) = strftime('%%j', b.inv_time) ORDER BY a.inv_id ASC
SELECT alm_occurs, alm_signal FROM tb_alarm WHERE alm_object = %u AND alm_objectid = %d AND alm_state = 2 AND alm_signal IN (%d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d) ORDER BY alm_occurs DESC
SELECT alm_occurs, alm_signal FROM tb_alarm WHERE alm_object = %u AND alm_objectid = %d AND alm_state = 2 AND alm_signal = %d ORDER BY alm_occurs DESC
SELECT a.*,strftime('%%m', a.rpt_occurs) AS rpt_slot FROM tb_tleakreport AS a JOIN (SELECT MAX(rpt_occurs) AS rpt_occurs, MAX(rpt_id) AS rpt_id FROM tb_tleakreport WHERE (rpt_leak_status = 0 AND rpt_tankid = %u AND rpt_rate = 1) GROUP BY rpt_rate ) AS b ON (a.rpt_id = b.rpt_id) UNION SELECT a.*,strftime('%%m', a.rpt_occurs) AS rpt_slot FROM tb_tleakreport AS a JOIN (SELECT MAX(rpt_occurs) AS rpt_occurs, MAX(rpt_id) AS rpt_id FROM tb_tleakreport WHERE (rpt_leak_status = 0 AND rpt_tankid = %u AND rpt_rate = 2) GROUP BY strftime('%%m',rpt_occurs) ) AS b ON (a.rpt_id = b.rpt_id) ORDER BY rpt_rate,rpt_occurs ASC
SELECT DISTINCT rpt_rate FROM tb_tleakreport WHERE rpt_tankid = %d AND rpt_leak_status <> 7 
SELECT COUNT(rpt_tankid) AS rpt_shift_id FROM tb_treport WHERE rpt_type = 1 AND strftime('%%j', rpt_period_bgn) = strftime('%%j', '%s') 
SELECT srp_ends, srp_leak_status FROM tb_sleakreport WHERE srp_tankid = %d AND srp_leak_status <> 7 ORDER by srp_ends DESC
SELECT snr_model FROM tb_sensor WHERE snr_id = %d
SELECT snr_model,snr_label FROM tb_sensor WHERE snr_id = %d
SELECT alm_occurs, alm_signal, rpt_leak_status, rpt_rate FROM tb_alarm LEFT JOIN tb_lleakreport ON alm_link = rpt_id WHERE alm_object = %u AND alm_objectid = %u AND alm_signal <> 24 ORDER BY alm_occurs DESC;
SELECT stp_line FROM tb_stp WHERE stp_tank = %d
SELECT stp_tank FROM tb_stp WHERE stp_line = %u ORDER BY stp_tank ASC
SELECT * FROM tb_leakdetect WHERE ldp_object = %d AND ldp_objectid = %d  AND ldp_rate = %d
SELECT snr_id,snr_model FROM tb_sensor
SELECT snr_id,snr_model,snr_label FROM tb_sensor
SELECT snr_model,snr_location FROM tb_sensor WHERE snr_id = %d
SELECT snr_model,snr_label,snr_location FROM tb_sensor WHERE snr_id = %d
SELECT MIN(rpt_period_bgn) AS min_period_bgn, MAX(rpt_period_end) AS max_period_end,SUM(rpt_bgn_prd_volume) AS ttl_bgn_prd_volume,SUM(rpt_prd_delivery) AS ttl_prd_delivery,SUM(rpt_prd_sale) AS ttl_prd_sale,SUM(rpt_end_prd_volume) AS ttl_end_prd_volume,MAX(rpt_end_wtr_level) AS max_end_wtr_level FROM tb_treport INNER JOIN tb_tank ON (rpt_serialize = tnk_serialize AND rpt_tankid = tnk_id AND rpt_productid = %d AND rpt_type = %d ) GROUP BY strftime('%%j', rpt_period_bgn),strftime('%%H', rpt_period_bgn) ORDER BY min_period_bgn DESC;
SELECT prd_name FROM tb_product WHERE prd_id = %d
SELECT alm_signal FROM tb_alarm WHERE alm_state = %d AND alm_object = %u AND alm_objectid = %u
SELECT alm_occurs, alm_signal FROM tb_alarm WHERE alm_object = %u AND alm_objectid = %d AND alm_state = 2 AND (alm_signal = %d OR alm_signal = %d) ORDER BY alm_occurs DESC
SELECT alm_occurs, alm_signal FROM tb_alarm WHERE alm_object = %u AND alm_objectid = %d AND alm_state = 1 AND (alm_signal = %d OR alm_signal = %d) ORDER BY alm_occurs DESC
SELECT tct_tankid FROM tb_tctable WHERE tct_tankid = %d
SELECT * FROM tb_zemservice WHERE srv_name='pos' OR srv_name='cons';
SELECT * FROM tb_pos;
SELECT DISTINCT hsm_pumpid FROM tb_hosemap 
SELECT * FROM tb_delivery WHERE dry_tankid = %d AND dry_serialize = %u AND dry_state > 1 ORDER BY dry_ends DESC
SELECT * FROM tb_treport WHERE rpt_type = 0 AND rpt_tankid = %d AND rpt_serialize = %u ORDER BY rpt_period_end DESC
SELECT * FROM tb_treport WHERE rpt_type = 0 AND rpt_tankid = %d AND rpt_serialize = %u ORDER BY rpt_period_end DESC LIMIT 1 OFFSET %d
SELECT * FROM tb_tankex WHERE tnk_id = %d AND tnk_visible = 'Y'
SELECT * FROM tb_threport WHERE rpt_tankid = %d AND rpt_serialize = %u ORDER BY rpt_entry DESC LIMIT 52 OFFSET %d
SELECT * FROM tb_tleakreport WHERE rpt_tankid = %d  AND rpt_leak_status <> 7 AND rpt_leak_status <> 6 AND (rpt_type = %d OR rpt_type = %d) ORDER BY rpt_ends DESC LIMIT %d OFFSET %d
SELECT * FROM tb_tleakreport WHERE rpt_tankid = %d  AND rpt_leak_status = %d AND (rpt_type = %d OR rpt_type = %d) ORDER BY rpt_ends DESC LIMIT %d OFFSET %d
SELECT * FROM tb_sensor WHERE snr_id = %u
SELECT * FROM tb_tctable WHERE tct_tankid = %u AND tct_visible = 'Y' AND tct_nodeid >= %d AND tct_nodeid <= %d
SELECT stp_id FROM tb_strap WHERE stp_tankid = %d AND stp_serialize = %u ORDER BY stp_datetime
SELECT * FROM tb_strapex WHERE stp_id = %u AND stp_strapid >= %d AND stp_strapid <= %d
SELECT * FROM (tb_hosemap INNER JOIN tb_stp ON hsm_line1 = stp_line) WHERE hsm_pumpid = %d AND hsm_hoseid = %d ORDER BY stp_tank
SELECT * FROM tb_product WHERE prd_id = %u
SELECT * FROM tb_tank WHERE tnk_id = %u
SELECT hsm_pumpid FROM tb_hosemap ORDER BY hsm_pumpid DESC
SELECT * FROM tb_delivery WHERE dry_state > 2 AND dry_id = dry_dryid AND dry_tankid = %d AND dry_serialize = %u ORDER BY dry_ends DESC
SELECT * FROM tb_tleakreport WHERE rpt_leak_status <> 7 AND rpt_leak_status <> 6 AND rpt_tankid = %d  AND (rpt_type = 1 OR rpt_type = 2) ORDER BY rpt_ends DESC
SELECT * FROM tb_alarm WHERE alm_state = 1 ORDER BY alm_occurs DESC
SELECT * FROM tb_alarm ORDER BY alm_occurs DESC
SELECT * FROM tb_alarm WHERE alm_object = 1 AND alm_objectid = %d AND ( alm_signal = %d OR alm_signal = %d OR alm_signal = %d OR alm_signal = %d OR alm_signal = %d OR alm_signal = %d OR alm_signal = %d OR alm_signal = %d OR alm_signal = %d OR alm_signal = %d OR alm_signal = %d ) ORDER BY alm_occurs DESC
SELECT * FROM tb_zemservice WHERE srv_name='remotenotifier' AND srv_visible='Y' 
select * from tb_alarm where alm_id=%d
SELECT snr_id AS LOGICALID FROM tb_sensor WHERE snr_addr=%d
SELECT * FROM tb_inventory WHERE inv_tankid=%d ORDER BY inv_id DESC LIMIT 1
SELECT * FROM tb_delivery WHERE dry_tankid=%d AND dry_state=3 AND dry_id=%d
SELECT rpt_period_bgn, rpt_period_end, rpt_serialize FROM tb_treport WHERE rpt_tankid=%d AND rpt_type=0 AND rpt_id=%d
SELECT * FROM tb_threport WHERE rpt_tankid = %d AND rpt_serialize = %u AND rpt_entry >= '%s' AND rpt_entry <= '%s' ORDER BY rpt_entry ASC
SELECT *, rpt_end_wtr_volume-rpt_bgn_wtr_volume AS WATERVAR, rpt_prd_sale-rpt_prd_sale_cp AS PUMPCALIB, rpt_prd_delivery-rpt_prd_delivery_bstock AS DELIVERYVAR, rpt_prd_delivery-rpt_prd_delivery_bstock + rpt_prd_sale - (rpt_bgn_prd_volume-rpt_end_prd_volume+rpt_prd_delivery) AS ACCOUNTED, rpt_bgn_prd_volume-rpt_end_prd_volume+rpt_prd_delivery AS TANKSALE, rpt_prd_sale-(rpt_bgn_prd_volume-rpt_end_prd_volume+rpt_prd_delivery) AS SALEVAR FROM tb_treport WHERE rpt_tankid=%d AND rpt_type=0 AND rpt_id=%d ORDER BY rpt_id DESC
select * from tb_eosex inner join tb_eos on tb_eos.eos_id=tb_eosex.eos_id where tb_eos.eos_id=%d order by eos_device DESC, eos_deviceid, eos_devicesubid 
SELECT * FROM tb_tleakreport WHERE rpt_id = %d ORDER BY rpt_id DESC
select * from tb_strapex inner join tb_strap on tb_strap.stp_id=tb_strapex.stp_id  where stp_tankid = %d     and tb_strap.stp_id =%d order by stp_strapid  
SELECT tnk_id FROM tb_tank ORDER BY tnk_id DESC
SELECT * FROM tb_tctable WHERE tct_tankid=%d ORDER BY tct_nodeid
SELECT * FROM  tb_site
SELECT * FROM tb_product ORDER BY prd_id
select tb_tank.*, tb_tankex.tnk_safecapacity, tb_tankex.tnk_name from tb_tank inner join tb_tankex on tb_tank.tnk_id=tb_tankex.tnk_id order by tb_tank.tnk_id
select * from tb_threshold where thd_visible='Y' and thd_object=1 and thd_objectid=%d order by thd_signal
select tb_probe.* from tb_tank inner join tb_probe on tnk_probe=prb_addr where tnk_id=%d 
select * from tb_sensor where snr_type<>'L' and snr_visible='Y' order by snr_id
select * from tb_threshold where thd_visible='Y' and thd_object=2 and thd_objectid=%d and thd_objectsubid=0 order by thd_signal
select hsm_pumpid, hsm_hoseid, hsm_line1, hsm_line2, stp_line, stp_tank from tb_hosemap inner join tb_stp on stp_line=hsm_line1 or stp_line=hsm_line2 order by hsm_pumpid, hsm_hoseid
SELECT * FROM tb_schedule_CS
SELECT * FROM tb_ispservice WHERE isp_type = 3
SELECT * FROM tb_alarm WHERE alm_id = %d AND alm_state > 0
SELECT * FROM tb_delivery WHERE dry_id = %d AND dry_state = 3
SELECT sys_tnk_runout FROM tb_system
SELECT tb_tank.tnk_id FROM tb_tank          INNER JOIN tb_tankex ON tb_tank.tnk_id = tb_tankex.tnk_id          WHERE tnk_visible = 'Y'
SELECT thd_value, thd_flags FROM tb_threshold WHERE thd_object = %d AND thd_class = %d AND thd_objectid = %d
SELECT * FROM tb_trunout WHERE  t2r_tankid = %d ORDER BY t2r_date
SELECT db_version FROM tb_version;
SELECT name FROM sqlite_master WHERE type='table' AND name <> 'sqlite_sequence'
SELECT name FROM sqlite_master WHERE type='table' AND name = '%s'
select name from sqlite_master where type='table' AND instr(sql, 'REFERENCES [%s') > 0
SELECT * FROM sqlite_master where type='index' and tbl_name = '%s'
select * from sqlite_master where type='table' and tbl_name = '%s' AND instr(sql, 'AUTOINCREMENT') > 0
SELECT * FROM tb_tctable WHERE tct_tankid = %d
SELECT * FROM tb_strap WHERE stp_tankid = %d
SELECT * FROM tb_strapex WHERE stp_id = %d
SELECT * FROM tb_stp WHERE stp_tank = %d
SELECT * FROM tb_alarm WHERE alm_state < '2'
SELECT * FROM tb_alarm WHERE alm_id = '%d'
SELECT * FROM tb_action INNER JOIN tb_actionarg ON act_actionid = arg_actionid WHERE act_signal = '%d' AND act_object = '%d' AND act_onstate = '%s'
SELECT * FROM tb_action INNER JOIN tb_actionarg ON act_actionid = arg_actionid WHERE act_id = '%d'
SELECT * FROM tb_threshold WHERE thd_object = '2' AND thd_objectid = '%d' ORDER BY thd_value
SELECT * FROM tb_lldata WHERE lld_id = '%d'
SELECT * FROM (tb_hosemap INNER JOIN tb_stp ON hsm_line1 = stp_line)
SELECT * FROM tb_hosemap inner join tb_stp on stp_line=hsm_line1 or stp_line=hsm_line2 order by hsm_pumpid, hsm_hoseid
SELECT * FROM tb_leakdetect WHERE ldp_object = %d AND ldp_objectid = %d AND ldp_rate = %d
SELECT * FROM tb_threshold WHERE (thd_class = 24 AND thd_object = 18 AND thd_objectid = %u)
SELECT * FROM tb_delivery WHERE dry_state > 2 AND dry_id = dry_dryid
SELECT * FROM tb_lleakreport WHERE rpt_type = 8 AND rpt_leak_status = 0 AND rpt_lldid = %d AND rpt_rate = %d ORDER BY rpt_occurs DESC
SELECT * FROM tb_strap WHERE stp_tankid = %d ORDER BY stp_datetime_tc DESC
SELECT * FROM tb_treport WHERE rpt_tankid=%d AND rpt_type=0 AND rpt_id=%d
SELECT a.*, b.dry_prd_increase FROM tb_delivery AS a JOIN (SELECT SUM(dry_end_prd_volume - dry_bgn_prd_volume) AS dry_prd_increase, dry_dryid FROM tb_delivery WHERE dry_state > 2 GROUP BY dry_dryid) AS b ON a.dry_dryid = b.dry_dryid AND dry_tankid = %d AND dry_serialize = %u ORDER BY dry_ends DESC
SELECT * FROM tb_schedule INNER JOIN tb_actionarg ON tb_schedule.crn_actionid=tb_actionarg.arg_actionid LEFT JOIN tb_remote on tb_actionarg.arg_actionid = tb_remote.rmt_actionid LEFT JOIN tb_abook on tb_remote.rmt_targetid = tb_abook.adb_id
SELECT * FROM tb_threport WHERE rpt_tankid = %d AND rpt_entry >= '%s' AND rpt_entry <= '%s' ORDER BY rpt_entry ASC
SELECT * FROM tb_trunout WHERE t2r_tankid NOT IN (SELECT tb_tank.tnk_id FROM tb_tank INNER JOIN tb_tankex ON tb_tank.tnk_id = tb_tankex.tnk_id WHERE tnk_visible = 'Y') ORDER BY t2r_date
SELECT * FROM tb_treport INNER JOIN tb_tank ON (rpt_serialize = tnk_serialize AND rpt_tankid = tnk_id)
SELECT * FROM tb_tleakreport ORDER BY rpt_ends DESC LIMIT %d OFFSET %d
SELECT strftime('%%Y', rpt_ends), strftime('%%m', rpt_ends), COUNT(*) FROM tb_lleakreport GROUP BY strftime('%%Y', rpt_ends),strftime('%%m', rpt_ends)
SELECT * FROM tb_alarm WHERE alm_checkedout IS NULL AND alm_state > '1'
SELECT * FROM tb_alarm WHERE ROWID = %d
SELECT * FROM tb_delivery WHERE ROWID = %d
SELECT * FROM tb_inventory WHERE ROWID = %d
SELECT * FROM tb_treport WHERE ROWID = %d
SELECT * FROM tb_threport WHERE ROWID = %d
SELECT * FROM tb_tleakreport WHERE ROWID = %d
SELECT * FROM tb_lleakreport WHERE ROWID = %d
SELECT * FROM tb_sleakreport WHERE ROWID = %d
SELECT * FROM tb_strap WHERE ROWID = %d
