// Bosnian texts of the Korvi ID page.

const korviid: Record<string, string> = {
  '{server} account': 'Račun na serveru {server}',
  'Member since {date}': 'Član od {date}',
  'Account {n}': 'Račun {n}',
  'Profile link copied.': 'Link profila je kopiran.',
  'Could not copy. Your profile link is {url}': 'Kopiranje nije uspjelo. Link tvog profila je {url}',
  '{tier} standing': 'Rang {tier}',
  '{n} character': '{n} lik',
  '{n} characters': 'Likova: {n}',
  'Could not check right now.': 'Trenutno nije moguće provjeriti.',
  'Sign in to see your profile, Korvi Points and how your account is protected.':
    'Prijavi se da vidiš svoj profil, Korvi bodove i kako je tvoj račun zaštićen.',
  'Sign in to {server}': 'Prijavi se na {server}',
  'Edit profile': 'Uredi profil',
  'Change your look': 'Promijeni izgled',
  'Copy profile link': 'Kopiraj link profila',
  'Across Korvi': 'Širom Korvija',
  'Not signed in on this launcher': 'Nisi prijavljen u ovom launcheru',
  'This PC': 'Ovaj računar',
  'Not played on this PC yet': 'Još nije igrano na ovom računaru',
  'Arena': 'Arena',
  'Sign in to see your Korvi Points.': 'Prijavi se da vidiš svoje Korvi bodove.',
  'On your {server} account. Earned by playing, spent in the city with /kpstore.':
    'Na tvom računu za {server}. Zarađuju se igranjem, troše u gradu preko /kpstore.',
  ' {n} KP of it is still held on your characters.': ' Od toga je {n} KP još na tvojim likovima.',
  'Nothing earned or spent lately.': 'U posljednje vrijeme ništa nije zarađeno ni potrošeno.',
  'What you can spend them on': 'Na šta ih možeš potrošiti',
  'Sign in to see how your account is protected.': 'Prijavi se da vidiš kako je tvoj račun zaštićen.',
  'Your authenticator app is asked for a code when you sign in.': 'Pri prijavi se od aplikacije za autentifikaciju traži kod.',
  'Off. Turn it on to protect your characters and money.': 'Isključeno. Uključi da zaštitiš svoje likove i novac.',
  ' You get {kp} Korvi Points for turning it on.': ' Za uključivanje dobijaš {kp} Korvi bodova.',
  'Manage': 'Upravljaj',
  'Passkeys': 'Pristupni ključevi',
  'Added and removed on the control panel, where you confirm with your password.':
    'Dodaju se i uklanjaju na kontrolnoj ploči, gdje potvrđuješ lozinkom.',
  '{rank} in {game}': '{rank} u igri {game}',
  'Saved by the arcade on this PC': 'Sačuvala arkada na ovom računaru',
  'Invited {n} friend who stayed': 'Pozvao {n} prijatelja koji je ostao',
  'Invited {n} friends who stayed': 'Pozvao {n} prijatelja koji su ostali',
  'Linked: {list}.': 'Povezano: {list}.',
  'Not linked: {list}.': 'Nije povezano: {list}.',
  'Nothing linked yet.': 'Još ništa nije povezano.',
};

export default korviid;
