// Files as command arguments: {name, data} with the standard base64 of the file's bytes.
import { t } from '../i18n/i18n';
import type { CommandError } from './commandError';
import type { FileArg } from './types';

/**
 * Reads a file the player chose into a command argument. Rejects with a command error of kind
 * "local" ("Could not read {name}.") when the browser cannot read it.
 */
export function readFileArg(file: File): Promise<FileArg> {
  const name = file.name || 'file';
  return new Promise((resolve, reject) => {
    const fail = () => reject({ kind: 'local', message: t('Could not read {name}.', { name }) } satisfies CommandError);
    const reader = new FileReader();
    reader.onload = () => {
      const url = reader.result;
      const comma = typeof url === 'string' ? url.indexOf(',') : -1;
      if (typeof url !== 'string' || comma < 0) return fail();
      resolve({ name, data: url.slice(comma + 1) });
    };
    reader.onerror = fail;
    reader.onabort = fail;
    try {
      reader.readAsDataURL(file);
    } catch {
      fail();
    }
  });
}
