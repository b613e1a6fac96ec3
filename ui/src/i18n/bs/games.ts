// Bosnian texts of the home page, the library and the game pages.
const games: Record<string, string> = {
  'How to join': 'Kako se pridružiti',
  'Find out more': 'Saznajte više',
  '{n} games on your Korvi ID': 'Igara na vašem Korvi ID-u: {n}',
  '{n} games in the Korvi network': 'Igara u Korvi mreži: {n}',
  'Filter': 'Filter',
  'Recently played': 'Nedavno igrano',
  'Name': 'Naziv',
  'On this PC': 'Na ovom računaru',
  'Sign in to see how long you have played KorviRP. Gravlox keeps its time on this PC.':
    'Prijavite se da vidite koliko ste dugo igrali KorviRP. Gravlox svoje vrijeme čuva na ovom računaru.',
  'Needs': 'Potrebno',
  'Status': 'Stanje',
  'Last played': 'Zadnji put igrano',
  'Not released': 'Nije objavljeno',
  'Launcher update needed': 'Potrebna je nadogradnja pokretača',
  'Could not check': 'Nije moguće provjeriti',
  'Needs Windows': 'Traži Windows',
  'FiveM not found': 'FiveM nije pronađen',
  'Roleplay': 'Roleplay',
  'Arcade': 'Arkada',
  'GTA V and FiveM': 'GTA V i FiveM',
  'Built into the launcher': 'Ugrađeno u pokretač',
  'GTA San Andreas and MTA': 'GTA San Andreas i MTA',
  'Minecraft: Java Edition': 'Minecraft: Java Edition',
  'Steam': 'Steam',
  'No connection. These are the last numbers the launcher saw.': 'Nema veze. Ovo su zadnji brojevi koje je pokretač vidio.',
  'No connection': 'Nema veze',
  'Every KorviRP server is offline': 'Svi KorviRP serveri su van mreže',
  '{server} is offline. Everything else is running.': '{server} je van mreže. Sve ostalo radi.',
};

export default games;
