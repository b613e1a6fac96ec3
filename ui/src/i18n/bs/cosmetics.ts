// Bosnian texts of the profile cosmetics, the chat's failure sentences and the arcade row of the Korvi ID.

const cosmetics: Record<string, string> = {
  'Name style': 'Stil imena',
  'Avatar frame': 'Okvir avatara',
  'Card effect': 'Efekt kartice',
  'Seasonal': 'Sezonsko',
  'Korvi signature': 'Korvi potpis',
  'Wearing': 'Nosiš',
  'Wear': 'Nosi',
  'Take off': 'Skini',
  'Wearing it now. Everyone sees it.': 'Sad ga nosiš. Svi ga vide.',
  'Taken off.': 'Skinuto.',
  'Trying on {name}': 'Isprobavaš {name}',
  'See you in the city tonight?': 'Vidimo se večeras u gradu?',
  '{name} for {kp} KP. It goes on straight away and stays yours. Korvi Points are not refunded.':
    '{name} za {kp} KP. Odmah ga nosiš i ostaje tvoje. Korvi bodovi se ne vraćaju.',
  'Pay from': 'Plati sa',
  'That account is {n} KP short. Pick another, or earn more by playing.':
    'Tom računu fali {n} KP. Izaberi drugi ili zaradi još igranjem.',
  'Pay {kp} KP': 'Plati {kp} KP',
  '{name} is yours and on now.': '{name} je tvoje i sad ga nosiš.',
  'Best round {n}': 'Najbolja runda {n}',
  'Korvi Chat cannot be reached. Check your connection.': 'Korvi Chat nije dostupan. Provjeri vezu.',
  'Sign in again to use Korvi Chat.': 'Prijavi se ponovo da koristiš Korvi Chat.',
  'You are doing that too often. Try again shortly.': 'To radiš prečesto. Pokušaj ponovo uskoro.',
  'That request is not available in the launcher.': 'Taj zahtjev nije dostupan u launcheru.',
  'Something went wrong. Try again.': 'Nešto nije u redu. Pokušaj ponovo.',
};

export default cosmetics;
