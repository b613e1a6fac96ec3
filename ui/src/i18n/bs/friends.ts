// Bosnian texts of the friends and points stores and the friends rail.

const friends: Record<string, string> = {
  'As {name}': 'Kao {name}',
  'In the city': 'U gradu',
  'Active now': 'Aktivan sada',
  'Do not disturb': 'Ne ometaj',
  'Away, active {when}': 'Odsutan, aktivan {when}',
  'Away': 'Odsutan',
  'Last active {when}': 'Zadnji put aktivan {when}',
  'Not seen yet': 'Još nije viđen',
  'Friend codes are not on {server} yet. Add them by username instead.':
    'Kodovi prijatelja još nisu na serveru {server}. Dodaj ih po korisničkom imenu.',
};

export default friends;
