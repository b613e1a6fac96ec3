// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { readFileArg } from './files';

describe('readFileArg', () => {
  it('sends the standard base64 of the bytes without the data-URL prefix', async () => {
    const bytes = new Uint8Array([0, 1, 2, 250, 251, 252, 44, 255]);
    const arg = await readFileArg(new File([bytes], 'shot,1.png', { type: 'image/png' }));
    expect(arg).toStrictEqual({ name: 'shot,1.png', data: Buffer.from(bytes).toString('base64') });
  });

  it('names a file without a name "file"', async () => {
    const arg = await readFileArg(new File(['hi'], ''));
    expect(arg).toStrictEqual({ name: 'file', data: 'aGk=' });
  });
});
