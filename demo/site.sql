/* The demo station's site row (the schema seeds one empty row; the set-up keeps exactly one):
   the display reports' header shows it. */
UPDATE tb_site SET sit_id = 'DEMO-0001', sit_name = 'Demo Station', sit_address1 = '1 Depot Road',
  sit_address2 = '', sit_city = 'Harbour Town', sit_state = 'North', sit_zip = '12345',
  sit_country = 'Demo', sit_phone = '555-0100';
