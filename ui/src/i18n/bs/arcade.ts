// Bosnian texts of the arcade's co-op panel.
const arcade: Record<string, string> = {
  'Solo': 'Solo',
  'Co-op': 'Zajedno',
  'Classic': 'Klasično',
  'Hardcore': 'Hardcore',
  'Create a lobby': 'Napravi predvorje',
  'Connecting...': 'Povezivanje...',
  'Lobby code': 'Kod predvorja',
  'Code': 'Kod',
  'Join': 'Pridruži se',
  'Copy': 'Kopiraj',
  'Ready': 'Spreman',
  'Not ready': 'Nije spreman',
  'Reconnecting': 'Ponovno povezivanje',
  'Open slot': 'Slobodno mjesto',
  'Start the match': 'Pokreni meč',
  'Waiting for everyone to be ready': 'Čeka se da svi budu spremni',
  'Ready up': 'Spreman sam',
  'Ready, waiting for the host': 'Spreman, čeka se domaćin',
  'Leave the lobby': 'Napusti predvorje',
  'The co-op match has started.': 'Zajednički meč je počeo.',
  'Play the Crash Site with up to four survivors. Everyone needs the launcher signed in to Korvi.':
    'Igrajte Mjesto pada s do četiri preživjela. Svi trebaju pokretač prijavljen na Korvi.',
  'Share the code with up to three friends. Your store upgrades come with you; items you armed are for solo.':
    'Podijelite kod s do tri prijatelja. Nadogradnje iz trgovine idu s vama; naoružani predmeti su samo za solo.',
  'Sign in to Korvi Chat in the launcher to play co-op.': 'Prijavite se na Korvi Chat u pokretaču da igrate zajedno.',
  'The co-op server cannot be reached right now. Try again soon.': 'Server za zajedničku igru trenutno nije dostupan. Pokušajte uskoro.',
  'Update the launcher to play co-op.': 'Nadogradite pokretač da igrate zajedno.',
  'That lobby is full.': 'To predvorje je puno.',
  'There is no lobby with that code.': 'Nema predvorja s tim kodom.',
  'That lobby is already in a match.': 'To predvorje je već u meču.',
  'Only the host can do that.': 'To može samo domaćin.',
  'Everyone needs to be ready first.': 'Prvo svi moraju biti spremni.',
  'Too much at once. Try again in a moment.': 'Previše odjednom. Pokušajte za trenutak.',
  'Co-op is full right now. Try again soon.': 'Zajednička igra je trenutno puna. Pokušajte uskoro.',
  'You are already playing somewhere else.': 'Već igrate negdje drugo.',
  'The connection to the lobby was lost.': 'Veza s predvorjem je izgubljena.',
  'Your game is out of step with the server. Leave and rejoin the lobby if things look wrong.':
    'Vaša igra nije usklađena sa serverom. Napustite predvorje i ponovo se pridružite ako nešto izgleda pogrešno.',
  'Waiting for the server...': 'Čeka se server...',
};

export default arcade;
