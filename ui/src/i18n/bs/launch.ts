// Bosnian texts of Play and of the MTA:SA button (the core's launch refusals).
const launch: Record<string, string> = {
  'A launcher update is ready. Restart the launcher to install it, then play.':
    'Nadogradnja pokretača je spremna. Ponovo pokrenite pokretač da je instalirate, pa igrajte.',
  'MTA:SA is not installed, or its mtasa:// link handler is missing. Install it from https://multitheftauto.com (you also need GTA San Andreas).':
    'MTA:SA nije instaliran ili nedostaje njegov rukovalac mtasa:// linkova. Instalirajte ga sa https://multitheftauto.com (potrebna vam je i igra GTA San Andreas).',
  'Windows could not start MTA:SA. Is MTA:SA installed?': 'Windows nije mogao pokrenuti MTA:SA. Je li MTA:SA instaliran?',
};

export default launch;
