// Bosnian texts of the core's FiveM log sentences.

const logs: Record<string, string> = {
  'That is not a FiveM log file': 'To nije FiveM dnevnik',
  'Could not read that log file': 'Taj dnevnik nije moguće pročitati',
  'Choose at most 3 log files': 'Odaberite najviše 3 dnevnika',
  'Pick a ticket': 'Odaberite tiket',
  'Could not open the folder': 'Nije moguće otvoriti mapu',
  'FiveM log files attached from the Korvi launcher': 'FiveM dnevnici priloženi iz Korvi pokretača',
};

export default logs;
