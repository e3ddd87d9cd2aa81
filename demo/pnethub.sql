/* Seed rows of the probe network host for the demo database: two lines, a COM line
   (its "COM1:" is mapped by scripts/run-demo.sh to the pty that pnetsim serves) and a UDP
   line on loopback (address settings from run-demo.sh), and the units known in advance.
   The demo scenes (demo/pnetsim-com.scene, demo/pnetsim-udp.scene) play W1, V1 and B1;
   V2 is configured but unplugged, so it raises its lost alarm once the answer deadline
   has passed. W1 is not listed: the COM line finds it with its first exchange.
   The product probes of the three tanks sit on V1, connector 0, positions 1 to 3
   (PNetID 0x561010, 0x561020, 0x561030), own-make probes with the serials the scene
   gives them; tank 3's probe carries a density meter on its floats 2 and 3 (0x561031:
   density = 2.5 x the floats' distance in cm + 815, kg/m3). B1 (the UDP scene) carries a
   probe on connector 0 (0x421000), the sensors of demo/sensors.sql on connectors 1 and 2
   and a line-leak sensor on connector 3 (0x421300, tb_probe type 'L'). A sensor module
   reports one channel per sensor, and the line leak detection reads a line-leak sensor's
   channel 1: pump line 1's sensor is V1's line-leak sensor on connector 1 (0x561100).
   The COM scene also plays P1, the line interface unit of the pumps (0x501000), and I1,
   an input/output unit with two inputs and two relays (0x491000). */
INSERT INTO tb_zemservice (srv_name, srv_visible, srv_iface, srv_proto) VALUES ('pnet', 'Y', 'COM1:', 'pnet');
INSERT INTO tb_zemservice (srv_name, srv_visible, srv_iface, srv_proto) VALUES ('pnet', 'Y', 'ETH1', 'pnet');
INSERT INTO tb_serial (ser_iface, ser_brate, ser_data, ser_stop, ser_parity) VALUES ('COM1:', 9600, 8, 1, 'N');
INSERT INTO tb_peripherial (prh_iface, prh_type, prh_addr, prh_nice, prh_visible) VALUES ('COM1:', 'V', '1', 0, 'Y');
INSERT INTO tb_peripherial (prh_iface, prh_type, prh_addr, prh_nice, prh_visible) VALUES ('COM1:', 'V', '2', 0, 'Y');
INSERT INTO tb_peripherial (prh_iface, prh_type, prh_addr, prh_nice, prh_visible) VALUES ('ETH1', 'B', '1', 0, 'Y');
INSERT INTO tb_peripherial (prh_iface, prh_type, prh_addr, prh_nice, prh_visible) VALUES ('COM1:', 'P', '1', 0, 'Y');
INSERT INTO tb_peripherial (prh_iface, prh_type, prh_addr, prh_nice, prh_visible) VALUES ('COM1:', 'I', '1', 0, 'Y');
INSERT INTO tb_probe (prb_addr, prb_type, prb_serial, prb_model, prb_fprio, prb_tprio, prb_velocity, prb_visible)
  VALUES (5640208, 'R', '100101', '', 5, 5, 0, 'Y');
INSERT INTO tb_probe (prb_addr, prb_type, prb_serial, prb_model, prb_fprio, prb_tprio, prb_velocity, prb_visible)
  VALUES (5640224, 'R', '100102', '', 5, 5, 0, 'Y');
INSERT INTO tb_probe (prb_addr, prb_type, prb_serial, prb_model, prb_fprio, prb_tprio, prb_velocity, prb_visible)
  VALUES (5640240, 'R', '100103', '', 5, 5, 0, 'Y');
INSERT INTO tb_probe (prb_addr, prb_type, prb_serial, prb_model, prb_fprio, prb_tprio, prb_velocity, prb_visible)
  VALUES (4329472, 'R', '200101', '', 5, 5, 0, 'Y');
INSERT INTO tb_probe (prb_addr, prb_type, prb_serial, prb_model, prb_fprio, prb_tprio, prb_velocity, prb_visible)
  VALUES (4330240, 'L', '300103', '', 5, 5, 0, 'Y');
INSERT INTO tb_probe (prb_addr, prb_type, prb_serial, prb_model, prb_fprio, prb_tprio, prb_velocity, prb_visible)
  VALUES (5640448, 'L', '300104', '', 5, 5, 0, 'Y');
INSERT INTO tb_mdensity (dty_addr, dty_tankid, dty_probe, dty_fla, dty_flb, dty_flags, dty_visible)
  VALUES (5640241, 3, 5640240, 2.5, 815.0, 0, 'Y');
