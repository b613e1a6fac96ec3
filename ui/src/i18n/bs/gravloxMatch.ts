// Bosnian texts of the arcade's match overlay: teammates' tags, the chain badge, power-ups and the
// co-op pause menu.
export default {
  'DOWN': 'PAO',
  // A teammate who has gone from the match (the plain 'Left' is the side).
  'teammate|Left': 'Otišao',
  'DOWN {n}': 'PAO {n}',
  '{n} kills': '{n} ubistava',
  '{n} kills without going down': '{n} ubistava bez pada',
  'Out until next round': 'Van igre do sljedeće runde',
  'Leave the match': 'Napusti meč',
  'Leave the match? Your team plays on without you, and you get no XP or Bones for it.':
    'Napustiti meč? Tvoj tim igra dalje bez tebe, a ti za njega ne dobijaš XP ni Kosti.',
  'Double Kill': 'Dvostruko ubistvo',
  'Triple Kill': 'Trostruko ubistvo',
  'Quad Kill': 'Četverostruko ubistvo',
  'Multi Kill': 'Višestruko ubistvo',
  'Rampage': 'Divljanje',
  'Massacre': 'Masakr',
  'Carnage': 'Pokolj',
  'Annihilation': 'Uništenje',
  'Bloodthirsty': 'Krvožedan',
  'Relentless': 'Neumoljiv',
  'Unstoppable': 'Nezaustavljiv',
  'Godlike': 'Božanski',
  'Extinction Event': 'Izumiranje',
  'Max Ammo': 'Puna municija',
  'Insta-Kill': 'Ubistvo iz prve',
  'Double Points': 'Dupli poeni',
  'Nuke': 'Nuklearka',
  'Fire Sale': 'Rasprodaja',
  'Level {n} of {max}': 'Nivo {n} od {max}',
  'Kill {count} zombies and stand in the landing zone within {time}.': 'Ubij {count} zombija i stani u zonu slijetanja u roku od {time}.',
  'Extract for about {xp} XP (+{bonus}%) and +{bones} Bones.': 'Izvuci se za oko {xp} XP (+{bonus}%) i +{bones} Kostiju.',
  'Keep fighting. The next exfil comes after round {n}, and dying keeps everything you earned.':
    'Bori se dalje. Sljedeće izvlačenje dolazi nakon runde {n}, a smrt ti ostavlja sve što si zaradio.',
  'Community made · Map by {author}': 'Napravila zajednica · Mapu napravio {author}',
} as Record<string, string>;
