// The Bosnian dictionary: English text -> Bosnian text, built once from the area tables below.
// Later tables override earlier ones for the same key.

const base: Record<string, string> = {
  'Something went wrong': 'Nešto nije u redu',
  'Minimise': 'Smanji',
  'Maximise': 'Uvećaj',
  'Close': 'Zatvori',
  'Version': 'Verzija',
  'System': 'Sistem',
  'Architecture': 'Arhitektura',
  'Build': 'Izdanje',
  'Debug': 'Za otklanjanje grešaka',
  'Release': 'Konačno',
  'Loading…': 'Učitavanje…',
  'About this launcher': 'O ovom pokretaču',
  'Could not read {name}.': 'Nije moguće pročitati {name}.',
};

const errors: Record<string, string> = {
  'Could not reach the server': 'Server nije dostupan',
  'The server took too long to answer': 'Server predugo ne odgovara',
  'The connection failed': 'Veza nije uspjela',
  'Not signed in': 'Niste prijavljeni',
  'That e-mail, username or password is not right.': 'E-mail, korisničko ime ili lozinka nisu tačni.',
  'That code did not work. Check your authenticator app and try again.':
    'Kod nije prihvaćen. Provjerite aplikaciju za autentifikaciju i pokušajte ponovo.',
  'Too many attempts. Try again in {n} seconds.': 'Previše pokušaja. Pokušajte ponovo za {n} sekundi.',
  'This server needs these mods first: {list}. Press Play again to install them.':
    'Ovaj server prvo traži ove modove: {list}. Pritisnite Igraj ponovo da ih instalirate.',
  '{name} did not match what Korvi published, so it was not installed':
    '{name} se ne poklapa s onim što je Korvi objavio, pa nije instaliran',
  '{name} is not available to download right now': '{name} trenutno nije dostupan za preuzimanje',
};

export const BS_DICTIONARY: ReadonlyMap<string, string> = new Map(
  [base, errors].flatMap((table) => Object.entries(table)),
);
