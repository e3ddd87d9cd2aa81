-- The input and output modules: I1's two inputs (PNetID 0x491100, 0x491101) and two
-- outputs (0x491200, 0x491201; the second switches off 30 s after its last on request),
-- and the action rules that switch board relay 1 and I1's first output while tank 1's
-- high-product alarm (type 18 of tank source 1) is active.
INSERT INTO tb_input (inp_id, inp_addr, inp_visible) VALUES (11, 4788480, 'Y'), (12, 4788481, 'Y');
INSERT INTO tb_output (out_id, out_addr, out_visible, out_autooff, out_offdelay)
  VALUES (21, 4788736, 'Y', 'N', 0), (22, 4788737, 'Y', 'Y', 30);
INSERT INTO tb_actionarg (arg_actionid, arg_arg1, arg_arg2) VALUES
  (901, 1, 1), (902, 21, 1), (903, 1, 2), (904, 21, 2);
INSERT INTO tb_action (act_id, act_signal, act_object, act_objectid, act_objectsubid, act_onstate, act_delay,
  act_ackcancel, act_code, act_actionid) VALUES
  (901, 18, 1, 1, 0, 'B', 0, 'N', 2, 901), (902, 18, 1, 1, 0, 'B', 0, 'N', 2, 902),
  (903, 18, 1, 1, 0, 'E', 0, 'N', 2, 903), (904, 18, 1, 1, 0, 'E', 0, 'N', 2, 904);
