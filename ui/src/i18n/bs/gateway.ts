// Bosnian texts of the core's chat gateway sentences: the frames the chat client asks the launcher to
// send (presence, typing, subscriptions, voice heartbeats).

const gateway: Record<string, string> = {
  'The activity is not an object': 'Aktivnost nije objekat',
  'Unknown activity': 'Nepoznata aktivnost',
  'That message has a field the launcher does not send': 'Ta poruka ima polje koje pokretač ne šalje',
  'That message cannot be sent from the launcher window': 'Ta poruka se ne može poslati iz prozora pokretača',
  'The message must be an object': 'Poruka mora biti objekat',
  'Unknown status': 'Nepoznat status',
  'The channel list is missing': 'Nedostaje lista kanala',
  'Up to three channels': 'Najviše tri kanala',
  'The member list request is not an object': 'Zahtjev za listu članova nije objekat',
  'Bad space': 'Neispravan prostor',
  'The member range is missing': 'Nedostaje raspon članova',
  'The member range is two numbers': 'Raspon članova čine dva broja',
  'The member range is too wide': 'Raspon članova je preširok',
  'Bad join': 'Neispravno pridruživanje',
  'Bad quality grade': 'Neispravna ocjena kvaliteta',
  'A number is missing or out of range': 'Broj nedostaje ili je izvan dozvoljenog raspona',
  'The byte counts are missing': 'Nedostaju brojevi bajtova',
  'A byte count is missing or out of range': 'Broj bajtova nedostaje ili je izvan dozvoljenog raspona',
  'That message is too large': 'Ta poruka je prevelika',
};

export default gateway;
