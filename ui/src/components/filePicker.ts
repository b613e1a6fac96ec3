// The checks a picked file passes before it is uploaded, and files as command arguments.
import { readFileArg } from '../bridge';
import type { FileArg } from '../bridge';
import { t } from '../i18n/i18n';

export type PickerKind = 'images' | 'images_text' | 'profile_image';

const IMAGE_TYPES = ['image/png', 'image/jpeg', 'image/webp', 'image/gif'];
const IMAGE_NAMES = /\.(png|jpe?g|webp|gif)$/i;
const PROFILE_TYPES = ['image/png', 'image/jpeg', 'image/webp'];
const PROFILE_NAMES = /\.(png|jpe?g|webp)$/i;

export const PICKER_RULES: Readonly<Record<PickerKind, { bytes: number; accept: string }>> = Object.freeze({
  images: { bytes: 5_242_880, accept: '.png,.jpg,.jpeg,.webp,.gif,image/png,image/jpeg,image/webp,image/gif' },
  images_text: {
    bytes: 5_242_880,
    accept: '.png,.jpg,.jpeg,.webp,.gif,.txt,.log,image/png,image/jpeg,image/webp,image/gif,text/plain',
  },
  profile_image: { bytes: 4_194_304, accept: '.png,.jpg,.jpeg,.webp,image/png,image/jpeg,image/webp' },
});

/** The part of a file the checks read. */
export interface PickedFile {
  name: string;
  size: number;
  type: string;
}

function typeAllowed(kind: PickerKind, f: PickedFile): boolean {
  const type = f.type.toLowerCase();
  if (kind === 'profile_image') return PROFILE_TYPES.includes(type) || (!type && PROFILE_NAMES.test(f.name));
  const image = IMAGE_TYPES.includes(type) || (!type && IMAGE_NAMES.test(f.name));
  if (kind === 'images') return image;
  return image || type === 'text/plain' || /\.(txt|log)$/i.test(f.name);
}

/** The sentence a file is refused with, or null when it may be uploaded. */
export function refusal(kind: PickerKind, f: PickedFile): string | null {
  const name = f.name || 'file';
  const limit = PICKER_RULES[kind].bytes;
  if (f.size > limit) return t('{name} is over {mb} MB.', { name, mb: Math.round(limit / 1_048_576) });
  if (f.size === 0) return t('{name} is empty.', { name });
  if (!typeAllowed(kind, f)) {
    if (kind === 'profile_image') return t('{name}: use a PNG, JPG or WebP image.', { name });
    if (kind === 'images') return t('{name}: use a PNG, JPG, WebP or GIF image.', { name });
    return t('{name}: use an image or a plain text file.', { name });
  }
  return null;
}

/**
 * Adds `incoming` to `chosen` (at most `max` in all): accepted files are added in order; a refused
 * file is skipped with its sentence; the first file beyond the maximum stops the batch.
 */
export function addFiles<T extends PickedFile>(kind: PickerKind, chosen: readonly T[], incoming: readonly T[], max: number) {
  const files = [...chosen];
  const errors: string[] = [];
  for (const f of incoming) {
    const why = refusal(kind, f);
    if (why) {
      errors.push(why);
      continue;
    }
    if (files.length >= max) {
      errors.push(t('Up to {n} files.', { n: max }));
      break;
    }
    files.push(f);
  }
  return { files, errors };
}

/** A pasted picture without a name, or named image.png, gets a name of its own; its type stays. */
export function namePasted(file: File, now: number = Date.now()): File {
  if (file.name && file.name !== 'image.png') return file;
  return new File([file], `screenshot-${now}.png`, { type: file.type || 'image/png' });
}

/** The chosen files as command arguments ({name, data}); rejects with "Could not read {name}.". */
export function toFileArgs(files: readonly File[]): Promise<FileArg[]> {
  return Promise.all(files.map((f) => readFileArg(f)));
}
