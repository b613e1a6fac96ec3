// Bosnian texts of the core's sign-in, web ticket and upload sentences.

const account: Record<string, string> = {
  'Enter the six-digit code from your authenticator app': 'Unesite šestocifreni kod iz aplikacije za autentifikaciju',
  'Missing record': 'Nedostaje zapis',
  'That file could not be read': 'Tu datoteku nije moguće pročitati',
  'Only PNG, JPG, WebP or GIF images and plain text files': 'Samo PNG, JPG, WebP ili GIF slike i obične tekstualne datoteke',
  'Only PNG, JPG, WebP or GIF images': 'Samo PNG, JPG, WebP ili GIF slike',
  'Only PNG, JPG or WebP images': 'Samo PNG, JPG ili WebP slike',
  'Could not prepare the upload': 'Nije moguće pripremiti slanje',
  'That image is not available in the launcher': 'Ta slika nije dostupna u pokretaču',
  'That file is not an image': 'Ta datoteka nije slika',
};

export default account;
