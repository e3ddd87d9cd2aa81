-- The input and output modules: the action rules that switch board relay 1 while tank 1's
-- high-product alarm (type 18 of tank source 1) is active. The board's inputs and relays
-- need no rows; probe-network inputs and outputs are seeded once the simulator has I/O units.
INSERT INTO tb_actionarg (arg_actionid, arg_arg1, arg_arg2) VALUES (901, 1, 1), (903, 1, 2);
INSERT INTO tb_action (act_id, act_signal, act_object, act_objectid, act_objectsubid, act_onstate, act_delay,
  act_ackcancel, act_code, act_actionid) VALUES
  (901, 18, 1, 1, 0, 'B', 0, 'N', 2, 901), (903, 18, 1, 1, 0, 'E', 0, 'N', 2, 903);
