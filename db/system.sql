/*
  Schema of the system database system.db, version 357.

  The build runs this file into an empty SQLite file; that file is the template a cold
  start and the compact-format conversion copy, and the fresh database every test gets.
  Later schema changes are upgrade scripts "<version>*.sql" in \Disk\ZEM\Init; this file
  always holds the schema of the version it inserts into tb_version at the end.

  Conventions (every table):
  - Column names carry the table prefix. Names are spelt as the system spells them, odd
    ones included (tb_schedule_CS, tb_peripherial, thd_histeresis, stp_datetime_tc).
  - Dates are declared exactly "datetime" (DataAccess maps that declared type to DATE) and
    hold the text "YYYY-MM-DD HH:MM:SS" in local time. 64-bit values (the *_ct system
    times, ts) are declared exactly "bigint" (DataAccess maps it to a 64-bit integer).
  - Whole numbers are "integer", so values compared with quoted numbers
    (alm_state < '2') compare as numbers.
  - ts bigint DEFAULT 0 is the change stamp, the last column of every table. DataAccess
    writes it on every INSERT and UPDATE; the archive keeper selects it from every table.
    Rows written without it (INSERT ... SELECT) get 0, never NULL, so the archive's
    "ts >= newest" copy still sees them.
  - Texts are "nchar(n) COLLATE NOCASE", the form a converted compact database has: the
    archive keeper gives an archived column COLLATE NOCASE when its type contains
    "nchar", and the connection's NOCASE ignores trailing blanks and case. The length is
    documentation; SQLite does not enforce it.
  - Single-letter flags and codes ("Y" flags, first-letter kinds) are
    "char(1) COLLATE RTRIM": compared case-sensitively, as every reader in code tests
    them, and with trailing blanks ignored, as DataAccess strips them. So a filter
    "= 'Y'" selects exactly the rows the code takes as "Y". ("char" does not contain
    "nchar": the archive copies these columns without NOCASE.)
  - Opaque encoded values (isp_passwd) are "text" without a collation.
  - No key or index covers a NOCASE column: DataAccess replaces NOCASE on its own
    connections (trailing blanks ignored), so an index ordered by SQLite's built-in
    NOCASE on another connection (this build, a shell, the archive keeper's mirror)
    would not match the order DataAccess assumes. Indexes are on whole numbers only.
  - Ids the database assigns are INTEGER PRIMARY KEY AUTOINCREMENT: the row is read back
    by ROWID after the insert, and an id once used is never handed out again, even after
    the archive keeper trimmed the newest rows away; a reused id would overwrite the
    archived row of that id. Ids entered with the configuration are INTEGER PRIMARY KEY
    (rowid aliases) without AUTOINCREMENT.
  - All tables are rowid tables (the archive keeper reads "rowid as row_id").
  - Foreign keys are written "REFERENCES [parent](column)" so that the archive keeper and
    the conversion find them in the CREATE TABLE text. Only two exist, both
    ON DELETE CASCADE so that the keeper's prune and trim of the parent (with
    foreign_keys ON) never fail and take the children along; the keeper syncs a
    referencing table into the archive before its parent, so no child row is lost.
    Configuration tables get none: they are written from outside in any order.
  - Key-less configuration tables get no unique constraint: their readers state which of
    duplicate rows wins, and an outside writer must not fail on a duplicate.
  - NULL is allowed everywhere except in key columns. How DataAccess reads a NULL text
    ("" or "<NULL>") is DataAccess's business; the schema stores NULL.
*/

/* Address book (configuration). */
CREATE TABLE tb_abook (
  adb_id integer PRIMARY KEY,
  adb_type integer,
  adb_name nchar(64) COLLATE NOCASE,
  adb_target nchar(128) COLLATE NOCASE,
  adb_refid integer,
  ts bigint DEFAULT 0
);

/* Alarm action rules (configuration). */
CREATE TABLE tb_action (
  act_id integer PRIMARY KEY,
  act_signal integer,
  act_object integer,
  act_objectid integer,
  act_objectsubid integer,
  act_onstate char(1) COLLATE RTRIM,
  act_delay integer,
  act_ackcancel char(1) COLLATE RTRIM,
  act_code integer,
  act_actionid integer,
  ts bigint DEFAULT 0
);

/* Arguments of an action: one row per action id (configuration). */
CREATE TABLE tb_actionarg (
  arg_actionid integer PRIMARY KEY,
  arg_arg1 integer,
  arg_arg2 integer,
  arg_arg3 nchar(127) COLLATE NOCASE,
  ts bigint DEFAULT 0
);

/* Alarms, in the column order of the alarm record. alm_ends and alm_checkedout are NULL
   while the alarm has not ended or is not acknowledged; their _ct partners keep 0. */
CREATE TABLE tb_alarm (
  alm_id integer PRIMARY KEY AUTOINCREMENT,
  alm_state integer,
  alm_class integer,
  alm_signal integer,
  alm_object integer,
  alm_objectid integer,
  alm_objectsubid integer,
  alm_overstep real,
  alm_occurs_ct bigint,
  alm_occurs datetime,
  alm_ends_ct bigint,
  alm_ends datetime,
  alm_checkedout_ct bigint,
  alm_checkedout datetime,
  alm_link integer,
  alm_uid integer,
  alm_status integer,
  alm_threshold real,
  ts bigint DEFAULT 0
);
/* The active-alarm lookup by source. */
CREATE INDEX ix_alarm_source ON tb_alarm (alm_signal, alm_object, alm_objectid, alm_objectsubid, alm_state);

/* Contacts (configuration). */
CREATE TABLE tb_contact (
  cct_id integer PRIMARY KEY,
  cct_title nchar(64) COLLATE NOCASE,
  ts bigint DEFAULT 0
);

/* Deliveries: one row per tank; the rows of one manifold delivery share dry_dryid. */
CREATE TABLE tb_delivery (
  dry_id integer PRIMARY KEY AUTOINCREMENT,
  dry_dryid integer,
  dry_tankid integer,
  dry_serialize integer,
  dry_groupid integer,
  dry_productid integer,
  dry_state integer,
  dry_occurs datetime,
  dry_occurs_ct bigint,
  dry_ends datetime,
  dry_ends_ct bigint,
  dry_tref real,
  dry_bgn_prd_level real,
  dry_bgn_wtr_level real,
  dry_bgn_prd_temp real,
  dry_bgn_prd_volume real,
  dry_bgn_prd_volume_tc real,
  dry_bgn_wtr_volume real,
  dry_bgn_ullage real,
  dry_bgn_prd_weight real,
  dry_bgn_sale real,
  dry_bgn_prd_density real,
  dry_bgn_prd_density_tc real,
  dry_end_prd_level real,
  dry_end_wtr_level real,
  dry_end_prd_temp real,
  dry_end_prd_volume real,
  dry_end_prd_volume_tc real,
  dry_end_wtr_volume real,
  dry_end_ullage real,
  dry_end_prd_weight real,
  dry_end_sale real,
  dry_end_prd_density real,
  dry_end_prd_density_tc real,
  dry_volume real,
  dry_volume_tc real,
  dry_temp real,
  dry_sale real,
  dry_sale_oc real,
  dry_bstock_volume real,
  dry_bstock_temp real,
  dry_bstock_volume_tc real,
  dry_bstock_density real,
  dry_bstock_density_temp real,
  ts bigint DEFAULT 0
);

/* End-of-shift totals, header. The record's time (eos_datetime, read from the first row
   of the joined lines) belongs to the header; the linked row id (eos_dbid) differs per
   line and lives in tb_eosex. */
CREATE TABLE tb_eos (
  eos_id integer PRIMARY KEY,
  eos_datetime datetime,
  ts bigint DEFAULT 0
);

/* End-of-shift totals, lines. The join with tb_eos names eos_device... unqualified, so
   they exist only here. No foreign key onto tb_eos: nothing in the system writes either
   table, and an outside writer must be free to write them in any order. */
CREATE TABLE tb_eosex (
  eos_id integer,
  eos_dbid integer,
  eos_device integer,
  eos_deviceid integer,
  eos_devicesubid integer,
  eos_value1 real,
  eos_value2 real,
  ts bigint DEFAULT 0
);
CREATE INDEX ix_eosex_eos ON tb_eosex (eos_id);

/* Pump hoses to product lines (configuration). One row per (pump, hose) is expected, but
   readers collapse duplicates, so none is enforced. */
CREATE TABLE tb_hosemap (
  hsm_pumpid integer,
  hsm_hoseid integer,
  hsm_line1 integer,
  hsm_line2 integer,
  hsm_offset1 real,
  hsm_offset2 real,
  hsm_useratio char(1) COLLATE RTRIM,
  hsm_ratio real,
  ts bigint DEFAULT 0
);

/* Probe-network input units (configuration). */
CREATE TABLE tb_input (
  inp_id integer PRIMARY KEY,
  inp_addr integer,
  inp_visible char(1) COLLATE RTRIM,
  ts bigint DEFAULT 0
);

/* Inventory snapshots. */
CREATE TABLE tb_inventory (
  inv_id integer PRIMARY KEY AUTOINCREMENT,
  inv_tankid integer,
  inv_serialize integer,
  inv_productid integer,
  inv_time datetime,
  inv_time_ct bigint,
  inv_ullage real,
  inv_prd_temp real,
  inv_prd_level real,
  inv_prd_volume real,
  inv_prd_volume_tc real,
  inv_prd_density real,
  inv_wtr_level real,
  inv_wtr_volume real,
  inv_prd_density_tc real,
  inv_prd_weight real,
  inv_prd_tref real,
  ts bigint DEFAULT 0
);

/* Outside service accounts, one row per isp_type (configuration, written from outside).
   isp_passwd is never clear text: dial-up rows (type 2) hold the DataAccess scramble,
   the other types the outside cipher; both are opaque text, hence no collation. */
CREATE TABLE tb_ispservice (
  isp_type integer,
  isp_server nchar(128) COLLATE NOCASE,
  isp_port integer,
  isp_authreq char(1) COLLATE RTRIM,
  isp_user nchar(64) COLLATE NOCASE,
  isp_passwd text,
  isp_email nchar(128) COLLATE NOCASE,
  isp_apiid nchar(64) COLLATE NOCASE,
  isp_interval integer,
  isp_folder nchar(259) COLLATE NOCASE,
  isp_flags integer,
  ts bigint DEFAULT 0
);

/* Leak test schedules of tanks and lines (configuration). ldp_threshold is kept here as
   a column of the schedule row; the readers take the limit from tb_leakdetectex, and the
   two tables are never joined, so the shared name is unambiguous. */
CREATE TABLE tb_leakdetect (
  ldp_object integer,
  ldp_objectid integer,
  ldp_type integer,
  ldp_rate integer,
  ldp_volume_pc real,
  ldp_howoften integer,
  ldp_noseldom integer,
  ldp_duration integer,
  ldp_flags integer,
  ldp_time integer,
  ldp_wday integer,
  ldp_threshold real,
  ldp_retest integer,
  ts bigint DEFAULT 0
);

/* Leak test limits (configuration). */
CREATE TABLE tb_leakdetectex (
  ldp_type integer,
  ldp_rate integer,
  ldp_threshold real,
  ldp_delay_ondelivery integer,
  ldp_delay_onactivity integer,
  ldp_delay_onpoweroff integer,
  ldp_delay_onprobeoff integer,
  ts bigint DEFAULT 0
);

/* Line leak detector run data. lld_id must stay the first column: rows are deleted
   through the cursor, which deletes by the first result column. */
CREATE TABLE tb_lldata (
  lld_id integer PRIMARY KEY,
  lld_calibrate real,
  lld_request integer,
  ts bigint DEFAULT 0
);

/* Line leak detectors (configuration); lld_id is the tb_stp segment id. It has no stp_id
   column, so the join with tb_stp stays unambiguous. lld_create_time is a date (it
   stands in for the last passed test). lld_lineid, lld_lim, lld_limline and lld_probe
   are the old line form, read only from databases without tb_stp; they are kept so that
   an upgraded old database and a new one have the same columns. */
CREATE TABLE tb_lldetector (
  lld_id integer PRIMARY KEY,
  lld_name nchar(31) COLLATE NOCASE,
  lld_stp_settle integer,
  lld_stp_on integer,
  lld_stp_off integer,
  lld_margin real,
  lld_stabilized_flow real,
  lld_catastrophic_limit integer,
  lld_create_time datetime,
  lld_fmalf_threshold real,
  lld_fmalf_stable2max real,
  lld_fmalf_min_val real,
  lld_fmalf_min_samples real,
  lld_fmalf_diff_limit real,
  lld_visible char(1) COLLATE RTRIM,
  lld_mode integer,
  lld_lineid integer,
  lld_lim integer,
  lld_limline integer,
  lld_probe integer,
  ts bigint DEFAULT 0
);

/* Line leak test reports. rpt_ends is NULL and rpt_ends_ct 0 while a test runs. */
CREATE TABLE tb_lleakreport (
  rpt_id integer PRIMARY KEY AUTOINCREMENT,
  rpt_lldid integer,
  rpt_type integer,
  rpt_rate integer,
  rpt_leak_status integer,
  rpt_leak_volume real,
  rpt_leak_threshold real,
  rpt_retest integer,
  rpt_occurs datetime,
  rpt_occurs_ct bigint,
  rpt_ends datetime,
  rpt_ends_ct bigint,
  ts bigint DEFAULT 0
);

/* Density meters (configuration). */
CREATE TABLE tb_mdensity (
  dty_addr integer,
  dty_tankid integer,
  dty_probe integer,
  dty_fla real,
  dty_flb real,
  dty_flags integer,
  dty_visible char(1) COLLATE RTRIM,
  ts bigint DEFAULT 0
);

/* Probe-network relay outputs (configuration). */
CREATE TABLE tb_output (
  out_id integer PRIMARY KEY,
  out_addr integer,
  out_visible char(1) COLLATE RTRIM,
  out_autooff char(1) COLLATE RTRIM,
  out_offdelay integer,
  ts bigint DEFAULT 0
);

/* Users and their preferences (configuration). No password column: no reader needs one. */
CREATE TABLE tb_passwd (
  pwd_uid integer PRIMARY KEY,
  pwd_name nchar(31) COLLATE NOCASE,
  pwd_preference nchar(255) COLLATE NOCASE,
  ts bigint DEFAULT 0
);

/* Probe network units known in advance (configuration). */
CREATE TABLE tb_peripherial (
  prh_iface nchar(32) COLLATE NOCASE,
  prh_type char(1) COLLATE RTRIM,
  prh_addr nchar(4) COLLATE NOCASE,
  prh_nice integer,
  prh_visible char(1) COLLATE RTRIM,
  ts bigint DEFAULT 0
);

/* Probe network lines, old form: read only when tb_zemservice cannot be queried. Kept,
   empty, so that the schema matches an upgraded old database. */
CREATE TABLE tb_pnet (
  pnt_iface nchar(32) COLLATE NOCASE,
  pnt_visible char(1) COLLATE RTRIM,
  ts bigint DEFAULT 0
);

/* Protocol engines, old form: read only when tb_zemservice cannot be queried. */
CREATE TABLE tb_pos (
  pos_proto nchar(64) COLLATE NOCASE,
  pos_visible char(1) COLLATE RTRIM,
  pos_iface nchar(32) COLLATE NOCASE,
  pos_listen nchar(259) COLLATE NOCASE,
  pos_units nchar(259) COLLATE NOCASE,
  pos_extras nchar(259) COLLATE NOCASE,
  ts bigint DEFAULT 0
);

/* Level probes and line leak sensors (configuration); prb_addr is the PNetID. */
CREATE TABLE tb_probe (
  prb_addr integer PRIMARY KEY,
  prb_type char(1) COLLATE RTRIM,
  prb_serial nchar(16) COLLATE NOCASE,
  prb_model nchar(40) COLLATE NOCASE,
  prb_fprio integer,
  prb_tprio integer,
  prb_velocity real,
  prb_visible char(1) COLLATE RTRIM,
  ts bigint DEFAULT 0
);

/* Products (configuration). */
CREATE TABLE tb_product (
  prd_id integer PRIMARY KEY,
  prd_name nchar(40) COLLATE NOCASE,
  prd_type integer,
  ts bigint DEFAULT 0
);

/* Product types (configuration). ptp_flag is a whole number (written to the collection
   file as one). */
CREATE TABLE tb_ptype (
  ptp_id integer PRIMARY KEY,
  ptp_type integer,
  ptp_flag integer,
  ts bigint DEFAULT 0
);

/* Notes on remotely cleared alarms. rem_lid is the archive's second key column; nothing
   writes it, so it stays NULL. The only writer inserts with INSERT ... SELECT, which
   DataAccess does not stamp: ts then takes its default 0, so the archive copy still
   finds the rows. The note goes with its alarm when the keeper prunes or trims it (the
   keeper archives this table before tb_alarm). */
CREATE TABLE tb_remediation (
  rem_aid integer REFERENCES [tb_alarm](alm_id) ON DELETE CASCADE,
  rem_lid integer,
  rem_uid integer,
  rem_time datetime,
  rem_info nchar(255) COLLATE NOCASE,
  ts bigint DEFAULT 0
);
CREATE INDEX ix_remediation_aid ON tb_remediation (rem_aid);

/* Recipients of an action (configuration). */
CREATE TABLE tb_remote (
  rmt_actionid integer,
  rmt_targetid integer,
  ts bigint DEFAULT 0
);

/* Scheduled reports and outputs. "Never" is '2100-01-01 00:00:00'. */
CREATE TABLE tb_schedule (
  crn_id integer PRIMARY KEY,
  crn_min integer,
  crn_hour integer,
  crn_dmonth integer,
  crn_month integer,
  crn_year integer,
  crn_dweek integer,
  crn_code integer,
  crn_actionid integer,
  crn_firsttime datetime,
  crn_lasttime datetime,
  crn_lastrun datetime,
  crn_nextrun datetime,
  crn_overdue integer,
  crn_evt_signal integer,
  crn_evt_object integer,
  crn_evt_objectid integer,
  crn_evt_objectsubid integer,
  crn_evt_onstate char(1) COLLATE RTRIM,
  crn_execstate integer,
  ts bigint DEFAULT 0
);

/* Inventory times requested by the central system (mixed-case name kept). A request may
   repeat a time, so no uniqueness. */
CREATE TABLE tb_schedule_CS (
  sci_devicetype integer,
  sci_deviceid integer,
  sci_scheduled datetime,
  ts bigint DEFAULT 0
);

/* Leak and interstitial sensors (configuration). snr_id is the sensor's id everywhere
   (alarm source, threshold owner); snr_objectid is a separate configured number that one
   protocol reports as the sensor id. Both are kept as entered. */
CREATE TABLE tb_sensor (
  snr_id integer PRIMARY KEY,
  snr_addr integer,
  snr_type char(1) COLLATE RTRIM,
  snr_label nchar(31) COLLATE NOCASE,
  snr_model nchar(40) COLLATE NOCASE,
  snr_location integer,
  snr_objectid integer,
  snr_serial nchar(16) COLLATE NOCASE,
  snr_fprio integer,
  snr_visible char(1) COLLATE RTRIM,
  ts bigint DEFAULT 0
);

/* Serial port settings (configuration), one row per port name ("COM2:"). The name is
   not declared a key: no index may cover a NOCASE column (see the conventions). */
CREATE TABLE tb_serial (
  ser_iface nchar(16) COLLATE NOCASE,
  ser_brate integer,
  ser_data integer,
  ser_stop integer,
  ser_parity char(1) COLLATE RTRIM,
  ts bigint DEFAULT 0
);

/* End of day (srg_type 0) and shifts (1) (configuration). */
CREATE TABLE tb_shifts (
  srg_type integer,
  srg_bgns integer,
  srg_ends integer,
  srg_name nchar(31) COLLATE NOCASE,
  ts bigint DEFAULT 0
);

/* The site, exactly one row (configuration). The empty database holds one row with empty
   texts: the set-up refuses to start the applications unless tb_site holds exactly one
   row, so a console started on this file (a new one, or after a cold start) would
   otherwise restart for ever before its user interface could enter the site. The
   configuration updates the row in place. */
CREATE TABLE tb_site (
  sit_id nchar(40) COLLATE NOCASE,
  sit_name nchar(40) COLLATE NOCASE,
  sit_address1 nchar(80) COLLATE NOCASE,
  sit_address2 nchar(80) COLLATE NOCASE,
  sit_city nchar(64) COLLATE NOCASE,
  sit_state nchar(32) COLLATE NOCASE,
  sit_zip nchar(16) COLLATE NOCASE,
  sit_country nchar(64) COLLATE NOCASE,
  sit_phone nchar(32) COLLATE NOCASE,
  ts bigint DEFAULT 0
);

/* ZOV counters, one row per (tank, type); the only writer inserts a row when the pair has
   none, so a second row would be a fault. */
CREATE TABLE tb_sldcounter (
  scn_tankid integer,
  scn_type integer,
  scn_value integer,
  scn_occurs datetime,
  scn_occurs_ct bigint,
  ts bigint DEFAULT 0
);
CREATE UNIQUE INDEX ux_sldcounter_key ON tb_sldcounter (scn_tankid, scn_type);

/* ZOV detail reports. srp_ends is NULL below 1.0 (not ended). */
CREATE TABLE tb_sleakreport (
  srp_id integer PRIMARY KEY AUTOINCREMENT,
  srp_tankid integer,
  srp_groupid integer,
  srp_productid integer,
  srp_type integer,
  srp_rate integer,
  srp_occurs_ct bigint,
  srp_occurs datetime,
  srp_ends_ct bigint,
  srp_ends datetime,
  srp_leak_status integer,
  srp_leak_volume real,
  srp_leak_threshold real,
  srp_bgn_prd_temp real,
  srp_bgn_prd_level real,
  srp_bgn_prd_volume real,
  srp_bgn_prd_volume_tc real,
  srp_bgn_tnk_volume_pc real,
  srp_end_prd_temp real,
  srp_end_prd_level real,
  srp_end_prd_volume real,
  srp_end_prd_volume_tc real,
  srp_end_tnk_volume_pc real,
  srp_reportid integer,
  srp_valid_segments integer,
  srp_invalid_segments integer,
  srp_min_length integer,
  srp_max_length integer,
  srp_total_time integer,
  srp_min_height real,
  srp_max_height real,
  srp_average_height real,
  srp_min_temp real,
  srp_max_temp real,
  srp_average_temp real,
  srp_temp_variance real,
  srp_daily_throughput real,
  srp_delivery_ratio real,
  srp_evaporation real,
  srp_min_temp_seg real,
  srp_max_temp_seg real,
  srp_avr_temp_seg real,
  srp_var_temp_seg real,
  srp_min_ht real,
  srp_max_ht real,
  srp_avr_ht real,
  srp_var_ht real,
  srp_min_mn real,
  srp_max_mn real,
  srp_avr_mn real,
  srp_var_mn real,
  ts bigint DEFAULT 0
);

/* Submersible pump segments and lines (configuration); stp_id is also lld_id. */
CREATE TABLE tb_stp (
  stp_id integer PRIMARY KEY,
  stp_line integer,
  stp_tank integer,
  stp_probe integer,
  stp_limaddr integer,
  stp_limline integer,
  stp_visible char(1) COLLATE RTRIM,
  stp_signal integer,
  ts bigint DEFAULT 0
);

/* Learned tank charts, header. The 64-bit time is named stp_datetime_tc, as its readers
   and writer name it. */
CREATE TABLE tb_strap (
  stp_id integer PRIMARY KEY AUTOINCREMENT,
  stp_tankid integer,
  stp_serialize integer,
  stp_datetime datetime,
  stp_datetime_tc bigint,
  ts bigint DEFAULT 0
);

/* Learned tank chart points, numbered 1..N per chart. The points go with their chart when
   the keeper prunes or trims tb_strap (the keeper archives this table first). */
CREATE TABLE tb_strapex (
  stp_id integer NOT NULL REFERENCES [tb_strap](stp_id) ON DELETE CASCADE,
  stp_strapid integer NOT NULL,
  stp_level real,
  stp_volume real,
  stp_avg_count integer,
  ts bigint DEFAULT 0,
  PRIMARY KEY (stp_id, stp_strapid)
);

/* System settings, exactly one row. The empty database holds it: the console only ever
   updates it (the board serial is stamped into an empty sys_bkp_esn). sys_out_logic 1
   is positive relay logic (also the readers' default), sys_tnk_runout 0 is run-out off. */
CREATE TABLE tb_system (
  sys_bkp_esn nchar(13) COLLATE NOCASE,
  sys_out_logic integer,
  sys_tnk_runout integer,
  ts bigint DEFAULT 0
);

/* Tanks (configuration), 1:1 with tb_tankex on tnk_id. tb_tank holds the tank's
   identity, probe, product and shape: the columns that readers take from tb_tank alone
   (tnk_groupid, tnk_prd_evap, the shape through "tb_tank.*") or qualify with it in the
   tank set-up query (tnk_productid). Every other tank setting lives in tb_tankex. The
   set-up query reads all of them unqualified from the joined row, so each such name
   exists in one of the two tables only; only tnk_id (always qualified) is in both. */
CREATE TABLE tb_tank (
  tnk_id integer PRIMARY KEY,
  tnk_probe integer,
  tnk_serialize integer,
  tnk_groupid integer,
  tnk_productid integer,
  tnk_shp_type integer,
  tnk_shp_diameter real,
  tnk_shp_capacity real,
  tnk_shp_radius real,
  tnk_prd_evap real,
  ts bigint DEFAULT 0
);

/* Tank extension (configuration): name, visibility, measurement, density, leak test and
   calibration settings. tnk_wtr_float is here: the probe query joins tb_tankex only to
   reach it. The calibration (tnk_acr_*) settings sit with tnk_acr_uncc_range, which is
   read from tb_tankex alone. No foreign key onto tb_tank (configuration is written from
   outside in any order). */
CREATE TABLE tb_tankex (
  tnk_id integer PRIMARY KEY,
  tnk_name nchar(40) COLLATE NOCASE,
  tnk_visible char(1) COLLATE RTRIM,
  tnk_safecapacity real,
  tnk_use_bttm char(1) COLLATE RTRIM,
  tnk_wtr_float integer,
  tnk_prd_offset real,
  tnk_wtr_offset real,
  tnk_prd_density real,
  tnk_prd_dty_temp real,
  tnk_prd_dty_hydrometer char(1) COLLATE RTRIM,
  tnk_prd_cte real,
  tnk_clc_tec real,
  tnk_ref_chart char(1) COLLATE RTRIM,
  tnk_lt_mode integer,
  tnk_lt_on char(1) COLLATE RTRIM,
  tnk_mode integer,
  tnk_acr_mode char(1) COLLATE RTRIM,
  tnk_acr_segments integer,
  tnk_acr_bgn_segment integer,
  tnk_acr_end_segment integer,
  tnk_acr_max_cycles integer,
  tnk_acr_req_cycles integer,
  tnk_acr_uncc_range integer,
  tnk_group_offset real,
  tnk_vrs_present char(1) COLLATE RTRIM,
  ts bigint DEFAULT 0
);

/* Tank correction table (configuration). */
CREATE TABLE tb_tctable (
  tct_tankid integer,
  tct_nodeid integer,
  tct_level real,
  tct_volume real,
  tct_visible char(1) COLLATE RTRIM,
  ts bigint DEFAULT 0
);
CREATE INDEX ix_tctable_tank ON tb_tctable (tct_tankid, tct_nodeid);

/* Manifold tank groups (configuration). */
CREATE TABLE tb_tgroup (
  grp_id integer PRIMARY KEY,
  grp_name nchar(40) COLLATE NOCASE,
  grp_type integer,
  ts bigint DEFAULT 0
);

/* Hourly reconciliation rows. */
CREATE TABLE tb_threport (
  rpt_id integer PRIMARY KEY AUTOINCREMENT,
  rpt_entry datetime,
  rpt_entry_ct bigint,
  rpt_tankid integer,
  rpt_serialize integer,
  rpt_groupid integer,
  rpt_productid integer,
  rpt_flags integer,
  rpt_prd_volume real,
  rpt_prd_temp real,
  rpt_prd_density real,
  rpt_prd_density_tc real,
  rpt_prd_weight real,
  rpt_prd_delivery real,
  rpt_prd_sale real,
  rpt_prd_sale_cp real,
  rpt_prd_diff_temp real,
  rpt_prd_diff_evap real,
  rpt_prd_diff_unac real,
  rpt_wtr_diff_volume real,
  rpt_wtr_volume real,
  rpt_prd_level real,
  rpt_wtr_level real,
  ts bigint DEFAULT 0
);

/* Thresholds of tanks (thd_object 1), sensors (2) and lines (18) (configuration).
   thd_objectid is the tank id, the sensor's snr_id or the line id. */
CREATE TABLE tb_threshold (
  thd_object integer,
  thd_objectid integer,
  thd_objectsubid integer,
  thd_class integer,
  thd_signal integer,
  thd_value real,
  thd_histeresis real,
  thd_ondelay integer,
  thd_offdelay integer,
  thd_flags integer,
  thd_visible char(1) COLLATE RTRIM,
  ts bigint DEFAULT 0
);
CREATE INDEX ix_threshold_object ON tb_threshold (thd_object, thd_objectid);

/* Tank leak test reports: timed tests and ZOV compliance reports. rpt_ends is NULL and
   rpt_ends_ct 0 while a test runs. */
CREATE TABLE tb_tleakreport (
  rpt_id integer PRIMARY KEY AUTOINCREMENT,
  rpt_tankid integer,
  rpt_groupid integer,
  rpt_productid integer,
  rpt_type integer,
  rpt_rate integer,
  rpt_occurs datetime,
  rpt_occurs_ct bigint,
  rpt_ends datetime,
  rpt_ends_ct bigint,
  rpt_leak_status integer,
  rpt_leak_volume real,
  rpt_leak_threshold real,
  rpt_bgn_prd_temp real,
  rpt_bgn_prd_level real,
  rpt_bgn_prd_volume real,
  rpt_bgn_prd_volume_tc real,
  rpt_bgn_tnk_volume_pc real,
  rpt_end_prd_temp real,
  rpt_end_prd_level real,
  rpt_end_prd_volume real,
  rpt_end_prd_volume_tc real,
  rpt_end_tnk_volume_pc real,
  rpt_bgn_wtr_level real,
  rpt_end_wtr_level real,
  ts bigint DEFAULT 0
);

/* Tank module settings, one row (configuration); an empty table means defaults. */
CREATE TABLE tb_tnkmodule (
  tmd_temp_minlimit real,
  tmd_temp_maxlimit real,
  tmd_temp_maxdiff real,
  tmd_temp_ref integer,
  tmd_probe_badlimit integer,
  tmd_dbf_history integer,
  tmd_dbf_activityrate real,
  tmd_dbf_onthreshold integer,
  tmd_dbf_onweight integer,
  tmd_dbf_offthreshold integer,
  tmd_dbf_offweight integer,
  tmd_dens_maxdiff real,
  ts bigint DEFAULT 0
);

/* Day and shift period reports. */
CREATE TABLE tb_treport (
  rpt_id integer PRIMARY KEY AUTOINCREMENT,
  rpt_type integer,
  rpt_period_bgn datetime,
  rpt_period_bgn_ct bigint,
  rpt_period_end datetime,
  rpt_period_end_ct bigint,
  rpt_tankid integer,
  rpt_serialize integer,
  rpt_groupid integer,
  rpt_productid integer,
  rpt_bgn_prd_volume real,
  rpt_bgn_wtr_volume real,
  rpt_bgn_prd_temp real,
  rpt_bgn_prd_level real,
  rpt_bgn_wtr_level real,
  rpt_bgn_prd_density real,
  rpt_bgn_prd_density_tc real,
  rpt_bgn_prd_weight real,
  rpt_end_prd_volume real,
  rpt_end_wtr_volume real,
  rpt_end_prd_temp real,
  rpt_end_prd_level real,
  rpt_end_wtr_level real,
  rpt_end_prd_density real,
  rpt_end_prd_density_tc real,
  rpt_end_prd_weight real,
  rpt_prd_delivery real,
  rpt_prd_delivery_bstock real,
  rpt_prd_sale real,
  rpt_prd_sale_cp real,
  rpt_prd_temperature_var real,
  rpt_prd_evaporation_var real,
  rpt_prd_test_volume real,
  rpt_prd_theft_volume real,
  rpt_prd_unacc_volume real,
  rpt_prd_unacc_status integer,
  rpt_uid integer,
  rpt_shift_name nchar(31) COLLATE NOCASE,
  ts bigint DEFAULT 0
);

/* Run-out samples of the last 14 days. t2r_date is local time without a 64-bit partner. */
CREATE TABLE tb_trunout (
  t2r_tankid integer,
  t2r_volume real,
  t2r_level real,
  t2r_status integer,
  t2r_date datetime,
  ts bigint DEFAULT 0
);

/* Archived by its time column utm_time, which is all the system knows of it; nothing in
   the system reads or writes it otherwise. Kept so that the archive keeper's list
   matches the schema. */
CREATE TABLE tb_utmp (
  utm_time datetime,
  ts bigint DEFAULT 0
);

/* Schema version, exactly one row; only upgrade scripts change it. */
CREATE TABLE tb_version (
  db_version integer,
  ts bigint DEFAULT 0
);

/* Pump line control: tank-off signals (configuration). */
CREATE TABLE tb_vorn (
  stp_off char(1) COLLATE RTRIM,
  stp_signal integer,
  ts bigint DEFAULT 0
);

/* Service lines and ports (configuration). srv_listen is text: protocol rows hold a link
   text with ":port", the remote notifier row a bare port that is read as a number. No
   index: the 'pnet' rows are numbered in the order a plain scan returns them, which is
   rowid (entry) order. */
CREATE TABLE tb_zemservice (
  srv_name nchar(32) COLLATE NOCASE,
  srv_visible char(1) COLLATE RTRIM,
  srv_iface nchar(32) COLLATE NOCASE,
  srv_proto nchar(64) COLLATE NOCASE,
  srv_listen nchar(259) COLLATE NOCASE,
  srv_units nchar(259) COLLATE NOCASE,
  srv_extras nchar(259) COLLATE NOCASE,
  ts bigint DEFAULT 0
);

INSERT INTO tb_system (sys_bkp_esn, sys_out_logic, sys_tnk_runout, ts) VALUES (NULL, 1, 0, 0);
INSERT INTO tb_site (sit_id, sit_name, sit_address1, sit_address2, sit_city, sit_state, sit_zip, sit_country,
                     sit_phone, ts)
  VALUES ('', '', '', '', '', '', '', '', '', 0);
INSERT INTO tb_version (db_version, ts) VALUES (357, 0);
