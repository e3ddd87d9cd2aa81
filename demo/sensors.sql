/* Seed rows of the sensor module for the demo database: a leak sensor in the tank sump
   (a level alarm above 5.0 after 10 s, ending 30 s after the level went back) and an
   interstitial sensor (a status alarm on status 3, the "liquid" state, of channel 0).
   Both sit on the sensor module B1 (demo/pnetsim-udp.scene), connectors 1 and 2
   (PNetID 0x421100, 0x421200). The sump sensor is an own-make one ('I', with its serial);
   type 'L' would keep the probe network from making its device.
   Both alarms are of the sensor kind 72 (0x40 sensor, 0x08 alarm rather than warning);
   48 and 49 would be the power failure and site closed events.
   Their model texts are of the liquid kind (a "5810-" model), so the TLS sensor status
   and alarm history inquiries (I30100, I30200) report both. */
INSERT INTO tb_sensor (snr_id, snr_addr, snr_type, snr_label, snr_model, snr_location, snr_objectid, snr_serial, snr_visible)
  VALUES (1, 4329728, 'I', 'Tank 1 sump', '5810-K-31R leak sensor', 1, 1, '300101', 'Y');
INSERT INTO tb_sensor (snr_id, snr_addr, snr_type, snr_label, snr_model, snr_location, snr_objectid, snr_serial, snr_visible)
  VALUES (2, 4329984, 'S', 'Tank 1 interstitial', '5810-Q interstitial sensor', 1, 1, '300102', 'Y');
INSERT INTO tb_threshold (thd_object, thd_objectid, thd_objectsubid, thd_class, thd_signal, thd_value,
  thd_histeresis, thd_ondelay, thd_offdelay, thd_flags, thd_visible)
  VALUES (2, 1, 0, 2, 72, 5.0, 0.5, 10, 30, 0, 'Y');
INSERT INTO tb_threshold (thd_object, thd_objectid, thd_objectsubid, thd_class, thd_signal, thd_value,
  thd_histeresis, thd_ondelay, thd_offdelay, thd_flags, thd_visible)
  VALUES (2, 2, 0, 0, 72, 3.0, 0, 0, 0, 1, 'Y');
