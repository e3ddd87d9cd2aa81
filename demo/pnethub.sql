/* Seed rows of the probe network host for the demo database: two lines, a COM line
   (its "COM1:" is mapped by scripts/run-demo.sh to the pty that pnetsim serves) and a UDP
   line on loopback (address settings from run-demo.sh), and the units known in advance.
   The demo scenes (demo/pnetsim-com.scene, demo/pnetsim-udp.scene) play W1, V1 and B1;
   V2 is configured but unplugged, so it raises its lost alarm once the answer deadline
   has passed. W1 is not listed: the COM line finds it with its first exchange. */
INSERT INTO tb_zemservice (srv_name, srv_visible, srv_iface, srv_proto) VALUES ('pnet', 'Y', 'COM1:', 'pnet');
INSERT INTO tb_zemservice (srv_name, srv_visible, srv_iface, srv_proto) VALUES ('pnet', 'Y', 'ETH1', 'pnet');
INSERT INTO tb_serial (ser_iface, ser_brate, ser_data, ser_stop, ser_parity) VALUES ('COM1:', 9600, 8, 1, 'N');
INSERT INTO tb_peripherial (prh_iface, prh_type, prh_addr, prh_nice, prh_visible) VALUES ('COM1:', 'V', '1', 0, 'Y');
INSERT INTO tb_peripherial (prh_iface, prh_type, prh_addr, prh_nice, prh_visible) VALUES ('COM1:', 'V', '2', 0, 'Y');
INSERT INTO tb_peripherial (prh_iface, prh_type, prh_addr, prh_nice, prh_visible) VALUES ('ETH1', 'B', '1', 0, 'Y');
