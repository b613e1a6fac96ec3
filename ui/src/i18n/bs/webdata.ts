// Bosnian texts of the wiki page, the connection check page and the core's wiki sentences.

const webdata: Record<string, string> = {
  // The core's wiki sentences
  'Search for 1 to 100 characters': 'Tražite od 1 do 100 znakova',
  'That is not a wiki page': 'To nije wiki stranica',

  // Wiki page
  'Open on the website': 'Otvori na web stranici',
  'Wiki pages are in English for now. A Bosnian version of the wiki is being prepared.':
    'Wiki stranice su zasad na engleskom. Bosanska verzija wikija je u pripremi.',
  'Search the wiki': 'Pretraži wiki',
  'Searching': 'Pretraga',
  '{n} results': 'Rezultata: {n}',
  'Nothing matched. Try another word.': 'Ništa ne odgovara. Pokušajte drugu riječ.',
  'Wiki pages': 'Wiki stranice',
  '{n} more on that page': 'Još {n} na toj stranici',
  '{n} pages': 'Stranica: {n}',
  'That page does not exist.': 'Ta stranica ne postoji.',
  'It may have moved. Search for it, or go back to the wiki home.':
    'Možda je premještena. Potražite je ili se vratite na početnu stranicu wikija.',
  'Wiki home': 'Početna wikija',
  'Where you are': 'Gdje se nalazite',
  'Updated {when}': 'Ažurirano {when}',
  'On this page': 'Na ovoj stranici',
  'In this section': 'U ovom odjeljku',
  'Related pages': 'Povezane stranice',

  // Connection check page
  'Connection check': 'Provjera veze',
  'Checks that this computer can reach our website, the control panels and every game server, the same way FiveM does when it connects. Nothing about you or your computer is sent.':
    'Provjerava može li ovaj računar doći do naše web stranice, kontrolnih ploča i svakog servera igre, na isti način kao FiveM kada se povezuje. Ništa o vama ili vašem računaru se ne šalje.',
  'Run the check again': 'Pokreni provjeru ponovo',
  'Finding KorviRP': 'Traženje KorviRP-a',
  'Finding Vardel Voice': 'Traženje Vardel Voicea',
  'Website': 'Web stranica',
  'KorviRP control panel': 'KorviRP kontrolna ploča',
  'Vardel Voice control panel': 'Vardel Voice kontrolna ploča',
  'KorviRP game server': 'KorviRP server igre',
  'Vardel Voice game server': 'Vardel Voice server igre',
  'Everything is reachable': 'Sve je dostupno',
  'If FiveM still cannot connect, restart FiveM and try again, or clear its cache.':
    'Ako se FiveM i dalje ne može povezati, ponovo pokrenite FiveM i pokušajte opet ili očistite njegovu keš memoriju.',
  'Reachable, but slow': 'Dostupno, ali sporo',
  'Your connection works but is slow right now, which can cause timeouts while joining.':
    'Vaša veza radi, ali je trenutno spora, što može izazvati prekide tokom povezivanja.',
  'No connection to our servers': 'Nema veze s našim serverima',
  'Check that this computer is online. If other sites work, a firewall or VPN may be blocking us.':
    'Provjerite je li ovaj računar na mreži. Ako druge stranice rade, možda nas blokira firewall ili VPN.',
  'Our server names could not be looked up': 'Imena naših servera nisu mogla biti pronađena',
  'Your DNS could not find our servers. Try restarting your router or switching DNS to 1.1.1.1 or 8.8.8.8.':
    'Vaš DNS nije mogao pronaći naše servere. Pokušajte ponovo pokrenuti ruter ili prebaciti DNS na 1.1.1.1 ili 8.8.8.8.',
  'The website works but the game servers do not answer': 'Web stranica radi, ali serveri igre ne odgovaraju',
  'Your address may be blocked by our firewall, often after many wrong passwords, or your network blocks game ports. Open a ticket below and staff will check.':
    'Vaša adresa je možda blokirana našim firewallom, često nakon mnogo pogrešnih lozinki, ili vaša mreža blokira portove igre. Otvorite tiket ispod i osoblje će provjeriti.',
  'The KorviRP game server does not answer': 'KorviRP server igre ne odgovara',
  'The Vardel Voice game server does not answer': 'Vardel Voice server igre ne odgovara',
  'If the server is restarting it will be back in a few minutes. The Play page shows its status.':
    'Ako se server ponovo pokreće, vratit će se za nekoliko minuta. Stranica Igraj prikazuje njegovo stanje.',
  'Part of the website does not answer': 'Dio web stranice ne odgovara',
  'The game should still work. Some launcher screens may not load until it is back.':
    'Igra bi i dalje trebala raditi. Neki ekrani pokretača se možda neće učitati dok se ne vrati.',
  'Checked {when}.': 'Provjereno {when}.',
  'Still stuck?': 'I dalje ne ide?',
  'Open a support ticket with the result attached. Staff can see whether your address was blocked by our firewall (it happens after many wrong passwords) and lift it.':
    'Otvorite tiket podrške s priloženim rezultatom. Osoblje može vidjeti je li vaša adresa blokirana našim firewallom (to se dešava nakon mnogo pogrešnih lozinki) i ukloniti blokadu.',
  'Open a ticket with this result': 'Otvori tiket s ovim rezultatom',
  'Sign in to open a ticket': 'Prijavite se da otvorite tiket',
  'Ask on Discord': 'Pitajte na Discordu',
  'Connection problem': 'Problem s vezom',
  'I cannot connect. The launcher connection check says:': 'Ne mogu se povezati. Provjera veze u pokretaču kaže:',
  'Things to try first': 'Šta prvo pokušati',
  'Turn off any VPN or proxy and try again.': 'Isključite VPN ili proxy i pokušajte ponovo.',
  'Restart your router, or try a phone hotspot to see if your internet provider is the problem.':
    'Ponovo pokrenite ruter ili probajte hotspot s telefona da vidite je li problem kod internet provajdera.',
  'Let FiveM through your firewall or antivirus.': 'Dozvolite FiveM kroz firewall ili antivirus.',
  'If you typed a wrong password many times, the block lifts by itself after a few hours; a ticket gets it lifted sooner.':
    'Ako ste mnogo puta upisali pogrešnu lozinku, blokada se sama ukloni nakon nekoliko sati; tiket je ukloni ranije.',
};
export default webdata;
