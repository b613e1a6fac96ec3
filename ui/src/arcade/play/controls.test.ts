import { describe, expect, it } from 'vitest';
import { idleInput } from '../sim';
import { DEFAULT_KEYS } from '../profile/profile';
import { ArcadeControls, assistAim, keyLabel, rebind, type PadLike, type UiAction } from './controls';

function key(type: 'keydown' | 'keyup', code: string, extra: Record<string, unknown> = {}) {
  const e = new Event(type, { cancelable: true }) as Event & Record<string, unknown>;
  Object.assign(e, { code, repeat: false, ...extra });
  return e;
}

function mouse(type: string, button = 0, x = 0, y = 0) {
  const e = new Event(type, { cancelable: true }) as Event & Record<string, unknown>;
  Object.assign(e, { button, clientX: x, clientY: y });
  return e;
}

function pad(axes: number[], pressed: number[] = [], trigger = 0): PadLike {
  const buttons = Array.from({ length: 17 }, (_, i) => ({ pressed: pressed.includes(i), value: pressed.includes(i) ? 1 : 0 }));
  buttons[7] = { pressed: false, value: trigger };
  return { connected: true, axes, buttons };
}

function rig() {
  const win = new EventTarget();
  const el = new EventTarget() as EventTarget & { getBoundingClientRect(): { left: number; top: number } };
  el.getBoundingClientRect = () => ({ left: 10, top: 20 });
  let pads: (PadLike | null)[] = [];
  let rebinding = false;
  const actions: UiAction[] = [];
  const c = new ArcadeControls({ ...DEFAULT_KEYS }, (a) => actions.push(a), {
    win: win as unknown as Window, pads: () => pads, rebinding: () => rebinding,
  });
  c.attach(el as unknown as HTMLElement);
  const viewer = { x: 0, y: 0, aimX: -5, aimY: 0 };
  const fill = () => {
    const inp = idleInput();
    c.pollPad();
    c.fill(inp, viewer, (x, y) => ({ x: x / 10, y: y / 10 }), []);
    return inp;
  };
  return {
    c, win, el, actions, fill,
    setPads: (p: (PadLike | null)[]) => (pads = p),
    setRebinding: (on: boolean) => (rebinding = on),
  };
}

describe('keyboard', () => {
  it('maps held keys to movement and records edges once', () => {
    const r = rig();
    r.win.dispatchEvent(key('keydown', 'KeyW'));
    r.win.dispatchEvent(key('keydown', 'KeyD'));
    r.win.dispatchEvent(key('keydown', 'KeyR'));
    r.win.dispatchEvent(key('keydown', 'Digit2'));
    let inp = r.fill();
    expect([inp.moveX, inp.moveY, inp.reload, inp.slot]).toEqual([1, -1, true, 1]);
    expect(r.actions).toEqual(['draft2']);
    inp = r.fill();
    expect([inp.moveX, inp.moveY, inp.reload, inp.slot]).toEqual([1, -1, false, -1]);
    r.win.dispatchEvent(key('keyup', 'KeyW'));
    expect(r.fill().moveY).toBe(0);
  });

  it('sends screen actions, ready on Enter, swallows page keys and ignores repeats and typing', () => {
    const r = rig();
    const esc = key('keydown', 'Escape');
    r.win.dispatchEvent(esc);
    r.win.dispatchEvent(key('keydown', 'KeyB'));
    r.win.dispatchEvent(key('keydown', 'PageUp'));
    const space = key('keydown', 'Space');
    r.win.dispatchEvent(space);
    expect(space.defaultPrevented).toBe(true);
    expect(r.actions).toEqual(['pause', 'shop', 'exfilYes']);
    r.win.dispatchEvent(key('keydown', 'Enter'));
    expect(r.fill().ready).toBe(true);
    r.win.dispatchEvent(key('keydown', 'KeyR', { repeat: true }));
    r.win.dispatchEvent(key('keydown', 'KeyE'));
    const typed = key('keydown', 'KeyR');
    Object.defineProperty(typed, 'target', { value: { tagName: 'INPUT' } });
    r.win.dispatchEvent(typed);
    r.setRebinding(true);
    r.win.dispatchEvent(key('keydown', 'KeyV'));
    const inp = r.fill();
    expect([inp.reload, inp.melee, inp.interact]).toEqual([false, false, true]);
  });

  it('losing focus clears held keys', () => {
    const r = rig();
    r.win.dispatchEvent(key('keydown', 'KeyA'));
    r.win.dispatchEvent(new Event('blur'));
    expect(r.fill().moveX).toBe(0);
  });
});

describe('mouse', () => {
  it('a click released before the tick still fires once; holding fires until released anywhere', () => {
    const r = rig();
    r.el.dispatchEvent(mouse('mousedown'));
    r.win.dispatchEvent(mouse('mouseup'));
    expect(r.fill().fire).toBe(true);
    expect(r.fill().fire).toBe(false);
    r.el.dispatchEvent(mouse('mousedown'));
    r.fill();
    expect(r.fill().fire).toBe(true);
    r.win.dispatchEvent(mouse('mouseup'));
    expect(r.fill().fire).toBe(false);
  });

  it('aims at the world point under the cursor and melees on the right button', () => {
    const r = rig();
    r.el.dispatchEvent(mouse('mousemove', 0, 110, 70));
    r.el.dispatchEvent(mouse('mousedown', 2));
    const inp = r.fill();
    expect([inp.aimX, inp.aimY, inp.melee, inp.fire]).toEqual([10, 5, true, false]);
  });
});

describe('gamepad', () => {
  it('ignores a 0.2 deflection, rescales beyond the dead zone and aims along the right stick', () => {
    const r = rig();
    r.setPads([null, pad([0.2, 0, 0, 0])]);
    let inp = r.fill();
    expect([inp.moveX, inp.moveY]).toEqual([0, 0]);
    r.setPads([pad([0.61, 0, 0, 0.2])]);
    inp = r.fill();
    expect(inp.moveX).toBeCloseTo(0.5, 6);
    expect([inp.aimX, inp.aimY]).toEqual([-5, 0]);
    r.setPads([pad([0, 0, 0, 1], [], 0.5)]);
    inp = r.fill();
    expect(r.c.usingPad).toBe(true);
    expect([inp.aimX, inp.aimY, inp.fire]).toEqual([0, 9, true]);
  });

  it('buttons give edges on new presses only; a keyboard press leaves pad mode; a pad gone stops', () => {
    const r = rig();
    r.setPads([pad([0, 0, 0, 0], [1, 9, 12])]);
    let inp = r.fill();
    expect([inp.reload, inp.belt]).toEqual([true, 'medpack']);
    expect(r.actions).toEqual(['pause']);
    inp = r.fill();
    expect([inp.reload, inp.belt]).toEqual([false, '']);
    r.win.dispatchEvent(key('keydown', 'KeyW'));
    expect(r.c.usingPad).toBe(false);
    r.setPads([pad([1, 0, 0, 0])]);
    expect(r.fill().moveX).toBe(1);
    r.setPads([]);
    inp = r.fill();
    expect(inp.moveX).toBe(0);
  });

  it('a pad unplugged mid-match lets go of everything and hands aiming back to the mouse; odd pads are ignored', () => {
    const r = rig();
    r.setPads([pad([0.9, 0, 1, 0], [], 1)]);
    let inp = r.fill();
    expect([inp.fire, r.c.padAims]).toEqual([true, true]);
    r.setPads([null, { connected: false, axes: [1, 1], buttons: [] }]);
    inp = r.fill();
    expect([inp.fire, inp.moveX, r.c.usingPad, r.c.padAims]).toEqual([false, 0, false, false]);
    expect([inp.aimX, inp.aimY]).toEqual([0, 0]); // the cursor's world point again
    r.setPads([{ connected: true } as unknown as PadLike]);
    expect(() => r.fill()).not.toThrow();
    r.setPads([pad([0, 0, 0, 0], [1])]);
    expect(r.fill().reload).toBe(true);
  });

  it('aim assist picks the zombie nearest the stick line within range', () => {
    const out = { x: 0, y: 0 };
    const z = (x: number, y: number, live = true) => ({ x, y, live, dead: false });
    assistAim(0, 0, 1, 0, [z(10, 3), z(12, 0.5), z(0.3, 0), z(30, 0), z(5, 0, false)], out);
    expect(out).toEqual({ x: 12, y: 0.5 });
    assistAim(0, 0, 0, -1, [z(10, 0)], out);
    expect(out).toEqual({ x: 0, y: -9 });
  });
});

describe('key labels and rebinding', () => {
  it.each([
    ['KeyW', 'W'], ['Digit3', '3'], ['Numpad4', 'Num 4'], ['ShiftLeft', 'Shift'], ['ShiftRight', 'Shift R'],
    ['ControlRight', 'Ctrl R'], ['AltLeft', 'Alt'], ['CapsLock', 'Caps'], ['PageUp', 'PgUp'], ['ArrowLeft', 'Left'],
    ['Escape', 'Esc'], ['Comma', ','], ['F10', 'F10'], ['Space', 'Space'],
  ])('%s shows as %s', (code, label) => {
    expect(keyLabel(code)).toBe(label);
  });

  it('two actions stored on one key: the key does the first of them in the list, and a rebind settles it', () => {
    const actions: UiAction[] = [];
    const win = new EventTarget();
    const c = new ArcadeControls({ ...DEFAULT_KEYS, reload: 'KeyE', shop: 'KeyE' }, (a) => actions.push(a), {
      win: win as unknown as Window, pads: () => [],
    });
    c.attach(new EventTarget() as unknown as HTMLElement);
    win.dispatchEvent(key('keydown', 'KeyE'));
    const inp = idleInput();
    c.fill(inp, null, () => ({ x: 0, y: 0 }));
    expect([inp.reload, inp.interact, actions]).toEqual([true, false, []]);
    // Giving one of them a key of its own settles it.
    const keys = rebind({ ...DEFAULT_KEYS, reload: 'KeyE' }, 'reload', 'KeyR');
    expect(new Set(Object.values(keys)).size).toBe(Object.keys(keys).length);
  });

  it('rebinding to a used key swaps the two actions', () => {
    const keys = rebind({ ...DEFAULT_KEYS }, 'reload', 'KeyE');
    expect(keys.reload).toBe('KeyE');
    expect(keys.interact).toBe('KeyR');
    expect(rebind(keys, 'melee', 'KeyQ').melee).toBe('KeyQ');
  });
});
