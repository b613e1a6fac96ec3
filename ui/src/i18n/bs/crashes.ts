// Bosnian texts of the crash dialog, the crash radar and the crash commands' sentences.

const crashes: Record<string, string> = {
  '24 hours': '24 sata',
  '3 days': '3 dana',
  '7 days': '7 dana',
  'A report has the crash address, the server, the launcher version and the error lines before the crash, with your Windows user name and addresses removed. The crash file itself stays on this PC.':
    'Izvještaj sadrži adresu pada, server, verziju launchera i linije grešaka prije pada, bez tvog Windows korisničkog imena i adresa. Sama datoteka pada ostaje na ovom računaru.',
  'By crash': 'Po padu',
  'Crash': 'Pad',
  'Crash files': 'Datoteke padova',
  'Crash radar': 'Radar padova',
  'Crashes': 'Padovi',
  'Crashes per hour': 'Padovi po satu',
  'Different crashes': 'Različiti padovi',
  'Error lines before it': 'Linije grešaka prije toga',
  'First seen': 'Prvi put viđeno',
  'FiveM crashed': 'FiveM se srušio',
  'FiveM crashes from launchers and the game servers, grouped by cause, with spikes sent to Discord.':
    'Padovi FiveM-a iz launchera i sa servera igre, grupisani po uzroku, a skokovi se šalju na Discord.',
  'FiveM crashes from the launcher and the game servers, grouped by where they crash.':
    'Padovi FiveM-a iz launchera i sa servera igre, grupisani po mjestu pada.',
  "FiveM's crash folder was not found": 'Folder s padovima FiveM-a nije pronađen',
  'Get help': 'Potraži pomoć',
  'Launcher versions': 'Verzije launchera',
  'New this week': 'Novo ove sedmice',
  'No crashes in this time. Nice.': 'Nema padova u ovom periodu. Odlično.',
  'No log came with this report.': 'Uz ovaj izvještaj nije stigao log.',
  'Now': 'Sada',
  'Players affected': 'Pogođenih igrača',
  'Reported by': 'Prijavili',
  'Send crash reports to Korvi': 'Šalji izvještaje o padovima Korvi',
  'Send report': 'Pošalji izvještaj',
  'Sending a short crash report helps the team find and fix what went wrong.':
    'Slanje kratkog izvještaja o padu pomaže timu da pronađe i popravi problem.',
  'Show the latest log': 'Prikaži posljednji log',
  'That crash report is no longer on this PC': 'Taj izvještaj o padu više nije na ovom računaru',
  'That is not a crash': 'To nije pad',
  'The crash radar is for Korvi staff.': 'Radar padova je za Korvi staff.',
  'The crash report could not be sent yet. The launcher tries again in a few minutes.':
    'Izvještaj o padu još nije poslan. Launcher pokušava ponovo za nekoliko minuta.',
  'The crash report could not be sent. Check that Korvi Chat is connected and try again.':
    'Izvještaj o padu nije poslan. Provjeri je li Korvi Chat povezan i pokušaj ponovo.',
  'Time range': 'Vremenski period',
  'We sent a short crash report to Korvi, so the team can see what went wrong and fix it.':
    'Poslali smo kratak izvještaj o padu Korvi, da tim vidi šta je pošlo po zlu i popravi to.',
  'When FiveM crashes, the launcher sends the crash address, the server and the error lines before it, with your Windows user name and addresses removed, so the team can fix crashes faster. The crash file stays on this PC.':
    'Kad se FiveM sruši, launcher šalje adresu pada, server i linije grešaka prije njega, bez tvog Windows korisničkog imena i adresa, da tim brže popravi padove. Datoteka pada ostaje na ovom računaru.',
  'crashes': 'padova',
  'player': 'igrač',
  'players': 'igrača',
  'to': 'do',
  '{a} launchers, {b} game servers': 'Launchera: {a}, servera igre: {b}',
  '{n} crashes in the last {h} hours, at most {max} in one hour':
    '{n} padova u posljednjih {h} sati, najviše {max} u jednom satu',
};

export default crashes;
