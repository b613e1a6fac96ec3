// Bosnian texts of the core's clip sentences.

const clips: Record<string, string> = {
  'There is no clips folder on this PC': 'Na ovom računaru nema mape za klipove',
  'That is not a clip': 'To nije klip',
  'That clip is no longer in your clips folder': 'Taj klip više nije u vašoj mapi za klipove',
  'Could not write to the clips folder': 'Nije moguće pisati u mapu za klipove',
  'Could not save the clip details': 'Nije moguće sačuvati podatke o klipu',
  'Could not create the clips folder': 'Nije moguće napraviti mapu za klipove',
  'Could not name the clip': 'Nije moguće imenovati klip',
  'That title is too long': 'Taj naslov je predug',
  'Windows could not move the clip to the Recycle Bin': 'Windows nije mogao premjestiti klip u Kantu za smeće',
  'That thumbnail is too large': 'Ta sličica je prevelika',
  'That thumbnail is not valid': 'Ta sličica nije ispravna',
  'That thumbnail is not a JPEG': 'Ta sličica nije JPEG',
  'Could not save the thumbnail': 'Nije moguće sačuvati sličicu',
  'A clip is already being saved': 'Klip se već snima',
  'Nothing has been recorded yet. Clips records while the game is the window in front.':
    'Još ništa nije snimljeno. Klipovi se snimaju dok je igra prozor u prvom planu.',
  'Could not save the clip': 'Nije moguće sačuvati klip',
};

export default clips;
