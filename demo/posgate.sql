/* Seed rows of the POS gateway for the demo database: the two TLS engines on the first
   network interface, vrproto350 on port 2374 and pexa2000 on port 2379, and the kx4
   register protocol on port 2372 (not acr mode: no pump link). */
INSERT INTO tb_zemservice (srv_name, srv_visible, srv_iface, srv_proto, srv_listen, srv_units, srv_extras)
  VALUES ('pos', 'Y', 'NET1', 'vrproto350', ':2374', '', '');
INSERT INTO tb_zemservice (srv_name, srv_visible, srv_iface, srv_proto, srv_listen, srv_units, srv_extras)
  VALUES ('pos', 'Y', 'NET1', 'pexa2000', ':2379', '', '');
INSERT INTO tb_zemservice (srv_name, srv_visible, srv_iface, srv_proto, srv_listen, srv_units, srv_extras)
  VALUES ('pos', 'Y', 'NET1', 'kx4', ':2372', '', '');
