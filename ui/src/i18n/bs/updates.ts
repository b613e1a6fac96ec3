// Bosnian texts of the update bar and the core's update failures.
const updates: Record<string, string> = {
  'Downloading version {v} in the background: {p}%': 'Verzija {v} se preuzima u pozadini: {p}%',
  'Installing the update. The launcher will restart.': 'Nadogradnja se instalira. Pokretač će se ponovo pokrenuti.',
  'Update {v} is ready and must be installed before you play. It installs as soon as {what}.':
    'Nadogradnja {v} je spremna i mora se instalirati prije igranja. Instalira se čim {what}.',
  'Update {v} is ready. The launcher restarts to install it in {n} s.':
    'Nadogradnja {v} je spremna. Pokretač se ponovo pokreće da je instalira za {n} s.',
  'FiveM has closed': 'se FiveM zatvori',
  'you leave the call': 'napustite poziv',
  'your stream or Stage ends': 'se vaš prijenos ili Stage završi',
  'Updater does not have any endpoints set.': 'Ažuriranje nema postavljene adrese.',
  'Could not fetch a valid release JSON from the remote': 'Nije moguće preuzeti ispravan opis izdanja sa servera',
  'The signature verification failed': 'Provjera potpisa nije uspjela',
  'The update is larger than the launcher accepts': 'Nadogradnja je veća nego što pokretač prihvata',
  'The update is still downloading': 'Nadogradnja se još preuzima',
  'No update is available': 'Nema dostupne nadogradnje',
  'No update is ready yet': 'Nijedna nadogradnja još nije spremna',
  'The installer could not be started': 'Instalacija se nije mogla pokrenuti',
};

export default updates;
