// Bosnian texts of the sign-in request dialog and the approval commands' sentences.

const approvals: Record<string, string> = {
  'Sign-in request': 'Zahtjev za prijavu',
  'Is this you signing in?': 'Da li se to vi prijavljujete?',
  'Answer later': 'Odgovori kasnije',
  'Someone is signing in to the game with your password.': 'Neko se vašom lozinkom prijavljuje u igru.',
  'Someone is signing in to the control panel website with your password.':
    'Neko se vašom lozinkom prijavljuje na web stranicu kontrolne ploče.',
  'New device': 'Novi uređaj',
  'Where': 'Gdje',
  'Location unknown': 'Lokacija nepoznata',
  'Address': 'Adresa',
  'Device': 'Uređaj',
  'FiveM': 'FiveM',
  'Unknown browser': 'Nepoznat preglednik',
  'Started': 'Počelo',
  'Pick the number shown on the sign-in screen': 'Izaberite broj prikazan na ekranu za prijavu',
  'Confirm with Windows Hello to send the approval.': 'Potvrdite Windows Hellom da pošaljete odobrenje.',
  'Sending...': 'Slanje...',
  'Windows Hello asks for your face, fingerprint or PIN before the approval is sent.':
    'Windows Hello traži vaše lice, otisak prsta ili PIN prije slanja odobrenja.',
  'Set up Windows Hello in Windows Settings to confirm approvals with your face, fingerprint or PIN.':
    'Podesite Windows Hello u Windows postavkama da potvrđujete odobrenja licem, otiskom prsta ili PIN-om.',
  'Only approve a sign-in you are making yourself right now. Never pick a number for someone else, even staff.':
    'Odobrite samo prijavu koju upravo sami radite. Nikad ne birajte broj za nekog drugog, čak ni za osoblje.',
  '{n} more waiting': 'Još {n} čeka',
  "This wasn't me": 'Ovo nisam bio/la ja',
  'Deny': 'Odbij',
  'Change my password': 'Promijeni moju lozinku',
  'Next request': 'Sljedeći zahtjev',
  'Close': 'Zatvori',
  'Sign-in request waiting': 'Zahtjev za prijavu čeka',
  'Could not send your answer': 'Vaš odgovor nije poslan',
  'Approved': 'Odobreno',
  'The sign-in carries on by itself on that screen.': 'Prijava se sama nastavlja na tom ekranu.',
  'Blocked and flagged': 'Blokirano i označeno',
  'We blocked it, flagged it and e-mailed you. Change your password now.':
    'Blokirali smo je, označili i poslali vam e-mail. Odmah promijenite lozinku.',
  'Denied': 'Odbijeno',
  'Nobody was signed in. If it was you, start again on the sign-in screen.':
    'Niko nije prijavljen. Ako ste to bili vi, počnite ponovo na ekranu za prijavu.',
  'Wrong number, sign-in blocked': 'Pogrešan broj, prijava blokirana',
  'That number was not the one on the sign-in screen, so the sign-in was blocked. If it was you, start again. If it was not, change your password.':
    'Taj broj nije bio onaj na ekranu za prijavu, pa je prijava blokirana. Ako ste to bili vi, počnite ponovo. Ako niste, promijenite lozinku.',
  'This request ran out': 'Ovaj zahtjev je istekao',
  'Nothing was approved. If it was you, start the sign-in again.': 'Ništa nije odobreno. Ako ste to bili vi, ponovo započnite prijavu.',
  'This request is closed': 'Ovaj zahtjev je zatvoren',
  'It was answered on another launcher or cancelled on the sign-in screen. Nothing was approved from here.':
    'Odgovoreno je na drugom pokretaču ili je otkazano na ekranu za prijavu. Odavde ništa nije odobreno.',
  'Cancelled on the sign-in screen': 'Otkazano na ekranu za prijavu',
  'The sign-in screen switched to another way of confirming it, or was closed.':
    'Ekran za prijavu je prešao na drugi način potvrde ili je zatvoren.',
  'Approved on another launcher': 'Odobreno na drugom pokretaču',
  'Another launcher signed in to your account approved this sign-in.':
    'Drugi pokretač prijavljen na vaš račun odobrio je ovu prijavu.',
  'Blocked on another launcher': 'Blokirano na drugom pokretaču',
  'Another launcher signed in to your account blocked this sign-in.':
    'Drugi pokretač prijavljen na vaš račun blokirao je ovu prijavu.',
  // The core's sentences.
  'Unknown sign-in request': 'Nepoznat zahtjev za prijavu',
  'Approve or deny': 'Odobrite ili odbijte',
  'An approval cannot also be marked as not you': 'Odobrenje ne može biti označeno i kao "nisam ja"',
};

export default approvals;
