import { describe, expect, it, vi } from 'vitest';
import { afterFailure, hasWebGL2, planView, switchLostView } from './viewChoice';

describe('choosing the match view', () => {
  it.each([
    [{ renderer: '3d', viewPicked: false }, true, { view: '3d' }],
    [{ renderer: '3d', viewPicked: false }, false, { view: '2d', note: false }],
    [{ renderer: '3d', viewPicked: true }, false, { view: '3d' }],
    [{ renderer: '2d', viewPicked: true }, true, { view: '2d', note: false }],
  ] as const)('%o with WebGL 2 %s plans %o', (wish, gl, plan) => {
    expect(planView(wish, gl)).toEqual(plan);
  });

  it('falls back silently unless the player chose 3D himself', () => {
    expect(afterFailure({ renderer: '3d', viewPicked: false })).toEqual({ view: '2d', note: false });
    expect(afterFailure({ renderer: '3d', viewPicked: true })).toEqual({ view: '2d', note: true });
  });

  it('reads a missing or throwing WebGL 2 as none', () => {
    const canvas = (getContext: () => unknown) => ({ createElement: () => ({ getContext }) }) as unknown as Document;
    expect(hasWebGL2(canvas(() => null))).toBe(false);
    expect(hasWebGL2(canvas(() => { throw new Error('blocked'); }))).toBe(false);
    expect(hasWebGL2(canvas(() => ({ getExtension: () => null })))).toBe(true);
  });
});

describe('switching a lost 3D view to 2D', () => {
  function fakes(picked: boolean, make2D?: () => Promise<string>) {
    const log: string[] = [];
    return {
      log,
      run: () => switchLostView<string>({
        lost: Object.assign('3d', { dispose: () => { log.push('dispose 3d'); throw new Error('context gone'); } }) as never,
        make2D: make2D ?? (async () => { log.push('make 2d'); return '2d'; }),
        install: (v) => log.push(`install ${v}`),
        wish: { renderer: '3d', viewPicked: picked },
        note: () => log.push('note'),
      }),
    };
  }

  it('puts the 2D view in before freeing the lost one, silently unless 3D was chosen', async () => {
    const quiet = fakes(false);
    expect(await quiet.run()).toBe('2d');
    expect(quiet.log).toEqual(['make 2d', 'install 2d', 'dispose 3d']);
    const chosen = fakes(true);
    await chosen.run();
    expect(chosen.log).toEqual(['make 2d', 'install 2d', 'dispose 3d', 'note']);
  });

  it('never throws when the 2D view cannot start either', async () => {
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    const broken = fakes(true, async () => { throw new Error('no 2D canvas'); });
    await expect(broken.run()).resolves.toBeNull();
    expect(broken.log).toEqual(['dispose 3d']);
    err.mockRestore();
  });
});
