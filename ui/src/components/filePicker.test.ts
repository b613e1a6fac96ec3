// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { addFiles, namePasted, refusal, toFileArgs } from './filePicker';
import type { PickedFile, PickerKind } from './filePicker';

const f = (name: string, size: number, type = ''): PickedFile => ({ name, size, type });

describe('picking files for an upload', () => {
  it.each<[PickerKind, PickedFile, string | null]>([
    ['profile_image', f('me.png', 4_194_304, 'image/png'), null],
    ['profile_image', f('me.png', 4_194_305, 'image/png'), 'me.png is over 4 MB.'],
    ['profile_image', f('me.gif', 10, 'image/gif'), 'me.gif: use a PNG, JPG or WebP image.'],
    ['images', f('a.gif', 5_242_880, 'image/gif'), null],
    ['images', f('a.jpg', 5_242_881, 'image/jpeg'), 'a.jpg is over 5 MB.'],
    ['images', f('empty.png', 0, 'image/png'), 'empty.png is empty.'],
    ['images', f('notes.txt', 5, 'text/plain'), 'notes.txt: use a PNG, JPG, WebP or GIF image.'],
    ['images_text', f('CitizenFX.log', 5, ''), null],
    ['images_text', f('notes.txt', 5, 'text/plain'), null],
    ['images_text', f('tool.exe', 5, 'application/x-msdownload'), 'tool.exe: use an image or a plain text file.'],
  ])('%s: %j', (kind, file, sentence) => {
    expect(refusal(kind, file)).toBe(sentence);
  });

  it('skips refused files and stops the batch at the first file beyond the maximum', () => {
    const chosen = [f('1.png', 1, 'image/png')];
    const r = addFiles('images', chosen, [f('big.png', 6_000_000, 'image/png'), f('2.png', 1, 'image/png'), f('3.png', 1, 'image/png'), f('4.png', 1, 'image/png')], 2);
    expect(r.files.map((x) => x.name)).toStrictEqual(['1.png', '2.png']);
    expect(r.errors).toStrictEqual(['big.png is over 5 MB.', 'Up to 2 files.']);
  });

  it('names a pasted picture and keeps its type', () => {
    const unnamed = namePasted(new File(['x'], '', { type: 'image/jpeg' }), 1234);
    expect([unnamed.name, unnamed.type]).toStrictEqual(['screenshot-1234.png', 'image/jpeg']);
    expect(namePasted(new File(['x'], 'image.png'), 5).name).toBe('screenshot-5.png');
    expect(namePasted(new File(['x'], 'image.png'), 5).type).toBe('image/png');
    expect(namePasted(new File(['x'], 'cat.png', { type: 'image/png' }), 5).name).toBe('cat.png');
  });

  it('sends each file as its name and base64, and a file that cannot be read rejects with its name', async () => {
    expect(await toFileArgs([new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], 'a.png')])).toStrictEqual([
      { name: 'a.png', data: 'iVBORw==' },
    ]);
    const broken = new File(['x'], 'gone.png');
    const real = FileReader.prototype.readAsDataURL;
    FileReader.prototype.readAsDataURL = function () {
      setTimeout(() => this.onerror?.(new ProgressEvent('error') as ProgressEvent<FileReader>));
    };
    try {
      await expect(toFileArgs([broken])).rejects.toStrictEqual({ kind: 'local', message: 'Could not read gone.png.' });
    } finally {
      FileReader.prototype.readAsDataURL = real;
    }
  });
});
