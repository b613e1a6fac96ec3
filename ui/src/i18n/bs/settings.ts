// Bosnian texts of the settings page, the shared widgets and the sign-in approval settings.

const settings: Record<string, string> = {
  // Settings page
  'Saved': 'Sačuvano',
  'Language': 'Jezik',
  'Game': 'Igra',
  'Server the Play button and tray use by default': 'Server koji dugme Igraj i traka koriste po zadanom',
  'How to start FiveM': 'Kako pokrenuti FiveM',
  'Open a fivem:// link (recommended)': 'Otvori fivem:// link (preporučeno)',
  'The same as clicking Connect on the website. Works with any FiveM install.':
    'Isto kao klik na Connect na web stranici. Radi sa svakom instalacijom FiveM-a.',
  'Start FiveM.exe with +connect': 'Pokreni FiveM.exe sa +connect',
  'Use this if the fivem:// link does nothing on your computer.':
    'Koristite ovo ako fivem:// link ne radi ništa na vašem računaru.',
  'Where FiveM.exe is (leave empty for the usual place)': 'Gdje je FiveM.exe (ostavite prazno za uobičajeno mjesto)',
  'FiveM runs on Windows only, so the Play button does nothing on this system.':
    'FiveM radi samo na Windowsu, pa dugme Igraj na ovom sistemu ne radi ništa.',
  'FiveM found at {path}.': 'FiveM je pronađen na {path}.',
  'FiveM.exe was not found in the usual place.': 'FiveM.exe nije pronađen na uobičajenom mjestu.',
  'fivem:// links are set up.': 'fivem:// linkovi su podešeni.',
  'fivem:// links are not set up; start FiveM once to fix that.':
    'fivem:// linkovi nisu podešeni; pokrenite FiveM jednom da se to popravi.',
  'Hide the launcher when FiveM starts': 'Sakrij pokretač kada se FiveM pokrene',
  'Windows': 'Windows',
  'Start with Windows': 'Pokreni s Windowsom',
  'Start in the tray, without opening the window': 'Pokreni u traci, bez otvaranja prozora',
  'Closing the window keeps the launcher in the tray': 'Zatvaranje prozora ostavlja pokretač u traci',
  'Use Quit in the tray menu or below to close it fully.':
    'Koristite Izađi u meniju trake ili ispod da ga potpuno zatvorite.',
  'Windows notifications are off.': 'Windows obavještenja su isključena.',
  'Do not disturb is on.': 'Ne ometaj je uključeno.',
  'Windows notifications whenever the launcher is not in front.':
    'Windows obavještenja kad god pokretač nije u prvom planu.',
  'Windows notifications while you are tabbed out of the game.': 'Windows obavještenja dok ste izvan igre.',
  'Notification settings': 'Postavke obavještenja',
  'Sign-in approvals': 'Odobrenja prijava',
  'Show what I am doing on Discord': 'Prikaži na Discordu šta radim',
  'Your Discord profile shows “In the launcher”, “Joining” or “Playing on KorviRP” with the server, its player count and how long you have played, plus buttons for others to join.':
    'Vaš Discord profil prikazuje „U pokretaču”, „Pridružuje se” ili „Igra na KorviRP” sa serverom, brojem igrača i koliko dugo igrate, te dugmad da vam se drugi pridruže.',
  'Also show my character name and job': 'Prikaži i ime i posao mog lika',
  'Off by default. When on, anyone who can see your Discord profile sees which character you are playing.':
    'Po zadanom isključeno. Kada je uključeno, svako ko vidi vaš Discord profil vidi kojeg lika igrate.',
  'Presence talks only to the Discord app on this computer. If Discord is closed the launcher keeps trying quietly in the background.':
    'Prisutnost razgovara samo s Discord aplikacijom na ovom računaru. Ako je Discord zatvoren, pokretač tiho nastavlja pokušavati u pozadini.',
  'Updates': 'Ažuriranja',
  'You have version {v}.': 'Imate verziju {v}.',
  'Up to date': 'Ažurno',
  'Downloading {p}%': 'Preuzimanje {p}%',
  'Version {v} ready': 'Verzija {v} je spremna',
  'Installing': 'Instaliranje',
  'Check failed': 'Provjera nije uspjela',
  'Not checked yet': 'Još nije provjereno',
  'Check now': 'Provjeri sada',
  'The last check failed: {e}. The launcher tries again by itself.':
    'Posljednja provjera nije uspjela: {e}. Pokretač sam pokušava ponovo.',
  'Last checked {when}.': 'Posljednja provjera {when}.',
  'Next check {when}.': 'Sljedeća provjera {when}.',
  "What's new": 'Šta je novo',
  'Close FiveM to update': 'Zatvorite FiveM za ažuriranje',
  // The crash-report box's two texts are in ./crashes.ts, with the forms the crash dialogs use.
  'Every update is required. It downloads by itself from {site} and is installed only when it carries our signature. Play waits until a downloaded update is installed, and the launcher never restarts itself while FiveM runs.':
    'Svako ažuriranje je obavezno. Samo se preuzima sa {site} i instalira se samo ako nosi naš potpis. Igranje čeka dok se preuzeto ažuriranje ne instalira, a pokretač se nikad sam ne pokreće ponovo dok FiveM radi.',
  'To give new versions a careful start, a random install number (not linked to you or this PC) decides whether this launcher gets a new version in the first group or a little later.':
    'Da bi nove verzije pažljivo krenule, nasumični broj instalacije (nije povezan s vama ni s ovim računarom) odlučuje da li ovaj pokretač dobija novu verziju u prvoj grupi ili malo kasnije.',
  'What changed in this version': 'Šta se promijenilo u ovoj verziji',
  'Anti-cheat': 'Zaštita od varanja',
  'Active': 'Aktivno',
  'FiveM is running, checking every 3 seconds.': 'FiveM radi, provjera svake 3 sekunde.',
  'Idle until FiveM starts.': 'Miruje dok se FiveM ne pokrene.',
  'While FiveM runs, the launcher compares running program names and visible window titles with a list of known FiveM cheats. It does not read memory, files, keystrokes, your screen, microphone or camera, and it never blocks or closes anything.':
    'Dok FiveM radi, pokretač upoređuje nazive pokrenutih programa i naslove vidljivih prozora s listom poznatih FiveM varanja. Ne čita memoriju, datoteke, pritiske tipki, vaš ekran, mikrofon ni kameru, i nikad ništa ne blokira niti zatvara.',
  'On a match it sends one report to staff: the matching program name or window title, the list entry it matched, a one-way fingerprint of this computer and the launcher version. Staff review every report before acting. It is part of the launcher and cannot be switched off; uninstalling the launcher stops it.':
    'Pri poklapanju šalje jedan izvještaj osoblju: naziv programa ili naslov prozora koji se poklopio, stavku liste s kojom se poklopio, jednosmjerni otisak ovog računara i verziju pokretača. Osoblje pregleda svaki izvještaj prije nego što djeluje. Dio je pokretača i ne može se isključiti; deinstalacija pokretača ga zaustavlja.',
  'Show the lists it checks against': 'Prikaži liste s kojima upoređuje',
  'Program names': 'Nazivi programa',
  'Window titles': 'Naslovi prozora',
  'This session: {d} matches, {r} reports sent.': 'Ova sesija: poklapanja {d}, poslanih izvještaja {r}.',
  'Software Policy, sections 7 and 8': 'Pravila softvera, odjeljci 7 i 8',
  'Your data on this computer': 'Vaši podaci na ovom računaru',
  'Your sign-in token: in the system credential store (Windows Credential Manager), never in a plain file.':
    'Vaš token prijave: u sistemskom spremištu vjerodajnica (Windows Credential Manager), nikad u običnoj datoteci.',
  "These settings and your username: in the launcher's app data folder.":
    'Ove postavke i vaše korisničko ime: u folderu podataka pokretača.',
  'The last copy of each screen, so the launcher works offline. Cleared when you sign out.':
    'Posljednja kopija svakog ekrana, da pokretač radi bez veze. Briše se kada se odjavite.',
  'Clear saved screens': 'Obriši sačuvane ekrane',
  'Saved screens cleared.': 'Sačuvani ekrani su obrisani.',
  'Crashes and problems': 'Padovi i problemi',
  'To send FiveM logs to staff, open a support ticket and press Attach FiveM logs. You see exactly what will be sent first, and nothing is sent without your say-so.':
    'Da pošaljete FiveM zapise osoblju, otvorite tiket podrške i pritisnite Priloži FiveM zapise. Prvo vidite tačno šta će se poslati, i ništa se ne šalje bez vašeg odobrenja.',
  'Go to support': 'Idi na podršku',
  'Open the FiveM logs folder': 'Otvori folder FiveM zapisa',
  'About': 'O pokretaču',
  'Korvi launcher {v}': 'Korvi pokretač {v}',
  'Quit the launcher': 'Izađi iz pokretača',

  // Sign-in approvals
  'Approve sign-ins to the control panel and the game here instead of typing an e-mailed code. The sign-in screen shows a number and you pick the same one in the launcher, so nobody can sign in with your password without you.':
    'Odobravajte prijave na kontrolni panel i u igru ovdje umjesto upisivanja koda iz e-maila. Ekran prijave prikazuje broj, a vi u pokretaču odaberete isti, pa se niko ne može prijaviti vašom lozinkom bez vas.',
  'Your password is still needed every time. An approval only replaces the second step.':
    'Lozinka je i dalje potrebna svaki put. Odobrenje zamjenjuje samo drugi korak.',
  'Sign in to the launcher to use sign-in approvals.': 'Prijavite se u pokretač da koristite odobrenja prijava.',
  'Ask for Windows Hello before approving': 'Traži Windows Hello prije odobravanja',
  'Your face, fingerprint or Windows Hello PIN is asked for before an approval is sent. Turning this off asks Windows Hello first.':
    'Prije slanja odobrenja traži se vaše lice, otisak prsta ili Windows Hello PIN. Isključivanje ovoga prvo traži Windows Hello.',
  'Windows Hello is not set up on this Windows account, so approvals are sent without it. Set it up in Windows Settings, Accounts, Sign-in options.':
    'Windows Hello nije podešen na ovom Windows računu, pa se odobrenja šalju bez njega. Podesite ga u Windows postavkama, Računi, Opcije prijave.',
  "Windows Hello is not available on this computer, so an approval relies on this launcher's sign-in and the matching number.":
    'Windows Hello nije dostupan na ovom računaru, pa se odobrenje oslanja na prijavu ovog pokretača i odgovarajući broj.',
  'Off': 'Isključeno',
  'On': 'Uključeno',
  'Not ready yet': 'Još nije spremno',
  'This control panel does not offer sign-in approvals yet.': 'Ovaj kontrolni panel još ne nudi odobrenja prijava.',
  'Off. Sign-ins on this server ask for an e-mailed code or your authenticator instead.':
    'Isključeno. Prijave na ovaj server umjesto toga traže kod iz e-maila ili aplikacije za autentifikaciju.',
  'On. This launcher can approve sign-ins on this server.': 'Uključeno. Ovaj pokretač može odobravati prijave na ovaj server.',
  'A launcher signed in without the authenticator code has to be at least {h} hours old before it can approve.':
    'Pokretač prijavljen bez koda za autentifikaciju mora biti star najmanje {h} h prije nego što može odobravati.',
  'On. Ready in about {n} hours.': 'Uključeno. Spremno za otprilike {n} h.',
  'On. Not ready yet.': 'Uključeno. Još nije spremno.',
  'Turn on': 'Uključi',
  'Turn off': 'Isključi',
  'Sign-in approvals are on for this launcher.': 'Odobrenja prijava su uključena za ovaj pokretač.',
  'Sign-in approvals are off for this launcher.': 'Odobrenja prijava su isključena za ovaj pokretač.',
  'To turn this on, enter the six-digit code from your authenticator app.':
    'Da ovo uključite, unesite šestocifreni kod iz aplikacije za autentifikaciju.',
  'To turn this on, enter the six-digit code we e-mailed you.': 'Da ovo uključite, unesite šestocifreni kod koji smo vam poslali e-mailom.',
  'Send a new code': 'Pošalji novi kod',
  'Resend in {n} s': 'Ponovo za {n} s',
  'Cancel': 'Otkaži',
  'Recent sign-in requests': 'Nedavni zahtjevi za prijavu',
  'No sign-in requests yet.': 'Još nema zahtjeva za prijavu.',
  'In game': 'U igri',
  'Control panel website': 'Web stranica kontrolnog panela',
  'Approved': 'Odobreno',
  'Blocked as not you': 'Blokirano jer niste vi',
  'Denied': 'Odbijeno',
  'Wrong number': 'Pogrešan broj',
  'Ran out': 'Isteklo',
  'Cancelled': 'Otkazano',
  'Waiting': 'Čeka',
  'this launcher': 'ovaj pokretač',
  'another launcher': 'drugi pokretač',
};
export default settings;
