// Bosnian texts of the mods page and of the core's mods sentences it shows.

const mods: Record<string, string> = {
  'Mods': 'Modovi',
  '{on} of {n} installed': 'Instalirano {on} od {n}',
  'Update all ({n})': 'Ažuriraj sve ({n})',
  'Check for updates': 'Provjeri ažuriranja',
  'Packs for FiveM, approved by Korvi staff. The launcher installs them, checks every file and keeps them up to date. Mods apply to FiveM as a whole, on every server you join.':
    'Paketi za FiveM koje je odobrio Korvi staff. Launcher ih instalira, provjerava svaku datoteku i održava ih ažurnim. Modovi važe za cijeli FiveM, na svakom serveru na koji uđeš.',
  'FiveM was not found on this PC. Install FiveM, or set where it is in Settings, to install mods.':
    'FiveM nije pronađen na ovom računaru. Instaliraj FiveM ili u Postavkama odredi gdje je, da bi instalirao modove.',
  'FiveM is running. Mods can only be installed, updated or removed while it is closed.':
    'FiveM radi. Modovi se mogu instalirati, ažurirati ili ukloniti samo dok je zatvoren.',
  'Mods are on the way': 'Modovi stižu uskoro',
  'When Korvi publishes packs, they appear here.': 'Kad Korvi objavi pakete, pojavit će se ovdje.',
  'Downloading {name}': 'Preuzimanje: {name}',
  'Filter mods': 'Filtriraj modove',
  'All': 'Sve',
  'Visuals': 'Vizuali',
  'Sounds': 'Zvukovi',
  'HUD and textures': 'HUD i teksture',
  'Vehicles': 'Vozila',
  'Required on {servers}': 'Obavezno na: {servers}',
  'More': 'Više',
  'Less': 'Manje',
  'Installed': 'Instalirano',
  'Update to {v}': 'Ažuriraj na {v}',
  'Not installed': 'Nije instalirano',
  'Install': 'Instaliraj',
  'Remove': 'Ukloni',
  'Required': 'Obavezno',
  'This pack is required on a server you play, so it stays installed':
    'Ovaj paket je obavezan na serveru na kojem igraš, pa ostaje instaliran',
  'No mods yet': 'Još nema modova',
  '{size} installed by the launcher': '{size} instalirao launcher',
  'Check files': 'Provjeri datoteke',
  'Remove all Korvi mods': 'Ukloni sve Korvi modove',
  'Remove every pack the launcher installed? Packs a server requires come back the next time you play there.':
    'Ukloniti sve pakete koje je launcher instalirao? Paketi koje server traži vratit će se sljedeći put kad tamo igraš.',

  // The core's sentences the page shows as errors.
  'Mods are already being updated': 'Modovi se već ažuriraju',
  'Close FiveM first: mods can only change while it is closed':
    'Prvo zatvori FiveM: modovi se mogu mijenjati samo dok je zatvoren',
  'FiveM was not found, so mods cannot be installed': 'FiveM nije pronađen, pa se modovi ne mogu instalirati',
  'FiveM was not found': 'FiveM nije pronađen',
  "FiveM's mods folder is full or not writable": 'FiveM mods folder je pun ili se u njega ne može pisati',
  'The download stopped. Try again.': 'Preuzimanje je stalo. Pokušaj ponovo.',
  '{name} is not available to download right now': '{name} trenutno nije dostupan za preuzimanje',
  '{name} did not match what Korvi published, so it was not installed':
    '{name} se ne poklapa s onim što je Korvi objavila, pa nije instaliran',
  'That mod is not in the catalogue': 'Taj mod nije u katalogu',
  "Could not make FiveM's mods folder": 'FiveM mods folder nije moguće napraviti',
  "Could not write to FiveM's mods folder": 'U FiveM mods folder nije moguće pisati',
  "Could not move the pack into FiveM's mods folder": 'Paket nije moguće premjestiti u FiveM mods folder',
  '{name} is not the file Korvi published': '{name} nije datoteka koju je Korvi objavila',
};

export default mods;
