// Keyboard, mouse and gamepad read into the simulation's input. The event handlers only record what
// happened; `fill` turns that record into one tick's input, taking each edge once.
import type { BeltItem, PlayerInput } from '../sim';
import { BELT_ITEMS } from '../sim';
import type { KeyAction, KeyBindings } from '../profile/profile';
import { DEFAULT_KEYS } from '../profile/profile';

/** What the controls ask of the screens rather than of the simulation. */
export type UiAction = 'pause' | 'shop' | 'exfilYes' | 'exfilNo' | 'draft1' | 'draft2' | 'draft3';

export const PAD_DEAD_ZONE = 0.22;
export const PAD_AIM_MIN = 0.3;
export const PAD_TRIGGER = 0.35;
/** How far along the stick the gamepad aims without a target. */
export const PAD_AIM_DISTANCE = 9;

/** Keys the page never sees while the game listens. */
const SWALLOWED = new Set([
  'Space', 'Tab', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'PageUp', 'PageDown', 'F10', 'Backspace',
  'AltLeft', 'AltRight',
]);

const NAMED: Record<string, string> = {
  ShiftLeft: 'Shift', ShiftRight: 'Shift R', ControlLeft: 'Ctrl', ControlRight: 'Ctrl R', AltLeft: 'Alt',
  AltRight: 'Alt R', Space: 'Space', Enter: 'Enter', Tab: 'Tab', CapsLock: 'Caps', PageUp: 'PgUp', PageDown: 'PgDn',
  ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left', ArrowRight: 'Right', Insert: 'Ins', Delete: 'Del',
  Home: 'Home', End: 'End', Escape: 'Esc',
  Minus: '-', Equal: '=', BracketLeft: '[', BracketRight: ']', Backslash: '\\', Semicolon: ';', Quote: "'",
  Backquote: '`', Comma: ',', Period: '.', Slash: '/', IntlBackslash: '\\',
};

/** The short label a key code shows under. */
export function keyLabel(code: string): string {
  if (typeof code !== 'string' || !code) return '';
  if (code in NAMED) return NAMED[code];
  if (code.startsWith('Key') && code.length > 3) return code.slice(3);
  if (code.startsWith('Digit') && code.length > 5) return code.slice(5);
  if (code.startsWith('Numpad') && code.length > 6) return 'Num ' + code.slice(6);
  return code;
}

/** Left-stick deflection after the dead zone: rescaled so that movement starts from 0 at its edge. */
export function deadZone(x: number, y: number): [number, number] {
  const len = Math.hypot(x, y);
  if (!(len > PAD_DEAD_ZONE)) return [0, 0];
  const k = Math.min(1, (len - PAD_DEAD_ZONE) / (1 - PAD_DEAD_ZONE)) / len;
  return [x * k, y * k];
}

/** A zombie as aim assist sees it. */
export interface AimTarget {
  x: number;
  y: number;
  live: boolean;
  dead: boolean;
}

/**
 * The gamepad's aim point: the zombie nearest the stick's line (cosine at least 0.975, 0.5..20 m),
 * weighed by distance * (2 - cosine), else 9 m along the stick.
 */
export function assistAim(
  fromX: number, fromY: number, dirX: number, dirY: number, zombies: readonly AimTarget[], out: { x: number; y: number },
): void {
  const len = Math.hypot(dirX, dirY) || 1;
  const ux = dirX / len, uy = dirY / len;
  let best = Infinity;
  out.x = fromX + ux * PAD_AIM_DISTANCE;
  out.y = fromY + uy * PAD_AIM_DISTANCE;
  for (let i = 0; i < zombies.length; i++) {
    const z = zombies[i];
    if (!z.live || z.dead) continue;
    const dx = z.x - fromX, dy = z.y - fromY;
    const d = Math.hypot(dx, dy);
    if (d < 0.5 || d > 20) continue;
    const cos = (dx * ux + dy * uy) / d;
    if (cos < 0.975) continue;
    const score = d * (2 - cos);
    if (score < best) {
      best = score;
      out.x = z.x;
      out.y = z.y;
    }
  }
}

/** The parts of the Gamepad API read here (a standard-mapping pad). */
export interface PadLike {
  connected: boolean;
  axes: readonly number[];
  buttons: readonly { pressed: boolean; value: number }[];
}

export interface ControlsHost {
  /** The window that receives keyboard, blur and mouse-up events. */
  win: Pick<Window, 'addEventListener' | 'removeEventListener'>;
  /** The connected gamepads, or none. */
  pads: () => readonly (PadLike | null)[];
  /** Whether a key is being rebound in the settings (the game then ignores the keyboard). */
  rebinding: () => boolean;
}

const PAD_EDGES: [number, string][] = [
  [9, 'pause'], [8, 'shop'], [2, 'interact'], [1, 'reload'], [5, 'melee'], [3, 'cycle'], [0, 'ready'],
  [12, 'medpack'], [15, 'adrenaline'], [13, 'shock'], [14, 'decoy'], [11, 'ammopack'],
];

function typing(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el !== 'object') return false;
  const tag = typeof el.tagName === 'string' ? el.tagName.toUpperCase() : '';
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || el.isContentEditable === true;
}

export class ArcadeControls {
  bindings: KeyBindings;
  aimAssist = true;
  usingPad = false;
  mouseX = 0;
  mouseY = 0;
  private readonly onAction: (a: UiAction) => void;
  private readonly host: ControlsHost;
  private readonly held = new Set<string>();
  private readonly edges = new Set<string>();
  private mouseDown = false;
  private clicked = false;
  private wheel = 0;
  private el: HTMLElement | null = null;
  private padPrev: boolean[] = [];
  private padMove: [number, number] = [0, 0];
  private padAimX = 0;
  private padAimY = 0;
  private padAiming = false;
  private padFire = false;
  private padSprint = false;
  private readonly aimOut = { x: 0, y: 0 };
  private readonly handlers: [EventTarget, string, EventListener, AddEventListenerOptions | boolean][] = [];

  constructor(bindings: KeyBindings | null, onAction: (a: UiAction) => void, host?: Partial<ControlsHost>) {
    this.bindings = { ...DEFAULT_KEYS, ...(bindings ?? {}) };
    this.onAction = onAction;
    this.host = {
      win: host?.win ?? window,
      pads: host?.pads ?? (() => (typeof navigator !== 'undefined' && navigator.getGamepads ? navigator.getGamepads() : [])),
      rebinding: host?.rebinding ?? (() => false),
    };
  }

  /** The action bound to a key code, if any. */
  actionOf(code: string): KeyAction | null {
    for (const k in this.bindings) if (this.bindings[k as KeyAction] === code) return k as KeyAction;
    return null;
  }

  /** Whether a gamepad currently aims with its right stick. */
  get padAims(): boolean {
    return this.usingPad && this.padAiming;
  }

  attach(el: HTMLElement): void {
    this.detach();
    this.el = el;
    const on = (t: EventTarget, type: string, fn: EventListener, opts: AddEventListenerOptions | boolean = false) => {
      t.addEventListener(type, fn, opts);
      this.handlers.push([t, type, fn, opts]);
    };
    const win = this.host.win as unknown as EventTarget;
    on(win, 'keydown', (e) => this.keyDown(e as KeyboardEvent), true);
    on(win, 'keyup', (e) => this.keyUp(e as KeyboardEvent), true);
    on(win, 'blur', () => this.reset());
    on(win, 'mouseup', (e) => {
      if ((e as MouseEvent).button === 0) this.mouseDown = false;
    });
    on(el, 'mousemove', (e) => this.mouseMove(e as MouseEvent));
    on(el, 'mousedown', (e) => this.mouseDownAt(e as MouseEvent));
    on(el, 'wheel', (e) => {
      const dy = (e as WheelEvent).deltaY;
      if (dy) this.wheel = dy > 0 ? 1 : -1;
    }, { passive: true });
    on(el, 'contextmenu', (e) => e.preventDefault());
  }

  detach(): void {
    for (const [t, type, fn, opts] of this.handlers) t.removeEventListener(type, fn, opts);
    this.handlers.length = 0;
    this.el = null;
    this.reset();
  }

  /** Forgets every held key, button and pending edge. */
  reset(): void {
    this.held.clear();
    this.edges.clear();
    this.mouseDown = false;
    this.clicked = false;
    this.wheel = 0;
    this.padMove = [0, 0];
    this.padFire = false;
    this.padSprint = false;
  }

  keyDown(e: KeyboardEvent): void {
    if (typing(e.target) || this.host.rebinding()) return;
    const code = e.code;
    if (SWALLOWED.has(code)) e.preventDefault();
    if (e.repeat) return;
    this.usingPad = false;
    if (code === 'Escape') {
      this.onAction('pause');
      return;
    }
    if (code === 'Enter' || code === 'NumpadEnter') this.edges.add('ready');
    const action = this.actionOf(code);
    if (!action) return;
    if (action === 'pause' || action === 'shop' || action === 'exfilYes' || action === 'exfilNo') {
      this.onAction(action);
      return;
    }
    if (action === 'weapon1' || action === 'weapon2' || action === 'weapon3') {
      this.onAction(('draft' + action.slice(6)) as UiAction);
    }
    this.held.add(action);
    this.edges.add(action);
  }

  /** The "start the next round" edge from a click on the heads-up display. */
  pressReady(): void {
    this.edges.add('ready');
  }

  keyUp(e: KeyboardEvent): void {
    const action = this.actionOf(e.code);
    if (action) this.held.delete(action);
  }

  private mouseMove(e: MouseEvent): void {
    const r = this.el?.getBoundingClientRect();
    const x = e.clientX - (r?.left ?? 0), y = e.clientY - (r?.top ?? 0);
    if (Math.abs(x - this.mouseX) > 2 || Math.abs(y - this.mouseY) > 2) this.usingPad = false;
    this.mouseX = x;
    this.mouseY = y;
  }

  private mouseDownAt(e: MouseEvent): void {
    if (e.button === 0) {
      this.mouseDown = true;
      this.clicked = true;
    } else if (e.button === 1 || e.button === 2) {
      this.edges.add('melee');
    }
  }

  /** Reads the first connected gamepad; a pad that went away simply stops counting. */
  pollPad(): void {
    let pad: PadLike | null = null;
    try {
      for (const p of this.host.pads() ?? []) {
        if (p && p.connected && Array.isArray(p.axes) && Array.isArray(p.buttons)) {
          pad = p;
          break;
        }
      }
    } catch {
      pad = null;
    }
    if (!pad) {
      // A pad that went away (unplugged mid-match) stops counting: nothing stays held, and the
      // mouse aims again.
      if (this.padPrev.length > 0 || this.padAiming || this.padFire) this.usingPad = false;
      this.padMove = [0, 0];
      this.padFire = false;
      this.padSprint = false;
      this.padAiming = false;
      this.padPrev.length = 0;
      return;
    }
    const ax = (i: number) => (Number.isFinite(pad!.axes[i]) ? pad!.axes[i] : 0);
    const btn = (i: number) => pad!.buttons[i];
    const pressed = (i: number) => !!btn(i) && (btn(i).pressed || btn(i).value > 0.5);
    this.padMove = deadZone(ax(0), ax(1));
    const rx = ax(2), ry = ax(3);
    this.padAiming = Math.hypot(rx, ry) > PAD_AIM_MIN;
    if (this.padAiming) {
      this.padAimX = rx;
      this.padAimY = ry;
    }
    const trigger = btn(7);
    this.padFire = !!trigger && (trigger.pressed || trigger.value > PAD_TRIGGER);
    this.padSprint = pressed(10) || pressed(4);
    let active = this.padMove[0] !== 0 || this.padMove[1] !== 0 || this.padAiming || this.padFire;
    for (let i = 0; i < pad.buttons.length; i++) {
      const now = pressed(i);
      if (now) active = true;
      if (now && !this.padPrev[i]) this.padPress(i);
      this.padPrev[i] = now;
    }
    if (active) this.usingPad = true;
  }

  private padPress(i: number): void {
    for (const [b, what] of PAD_EDGES) {
      if (b !== i) continue;
      if (what === 'pause' || what === 'shop') this.onAction(what);
      else if (what === 'cycle') this.edges.add('padCycle');
      else {
        if (what === 'ready') this.onAction('exfilYes');
        this.edges.add(what);
      }
    }
  }

  private take(name: string): boolean {
    return this.edges.delete(name);
  }

  /**
   * Fills `inp` for one tick: movement, aim, held states and each pending edge once. `toWorld` maps
   * the cursor to the world; `targets` are the zombies aim assist may pick.
   */
  fill(
    inp: PlayerInput, viewer: { x: number; y: number; aimX: number; aimY: number } | null,
    toWorld: (x: number, y: number) => { x: number; y: number }, targets: readonly AimTarget[] = [],
  ): void {
    const b = this.held;
    let mx = (b.has('right') ? 1 : 0) - (b.has('left') ? 1 : 0);
    let my = (b.has('down') ? 1 : 0) - (b.has('up') ? 1 : 0);
    if (this.padMove[0] !== 0 || this.padMove[1] !== 0) [mx, my] = this.padMove;
    inp.moveX = mx;
    inp.moveY = my;
    if (this.usingPad && viewer) {
      if (this.padAiming) {
        if (this.aimAssist) assistAim(viewer.x, viewer.y, this.padAimX, this.padAimY, targets, this.aimOut);
        else {
          const l = Math.hypot(this.padAimX, this.padAimY) || 1;
          this.aimOut.x = viewer.x + (this.padAimX / l) * PAD_AIM_DISTANCE;
          this.aimOut.y = viewer.y + (this.padAimY / l) * PAD_AIM_DISTANCE;
        }
        inp.aimX = this.aimOut.x;
        inp.aimY = this.aimOut.y;
      } else {
        inp.aimX = viewer.aimX;
        inp.aimY = viewer.aimY;
      }
    } else {
      const w = toWorld(this.mouseX, this.mouseY);
      inp.aimX = w.x;
      inp.aimY = w.y;
    }
    inp.fire = this.mouseDown || this.clicked || this.padFire;
    this.clicked = false;
    inp.sprint = b.has('sprint') || this.padSprint;
    inp.reload = this.take('reload');
    inp.interact = this.take('interact') || b.has('interact');
    inp.melee = this.take('melee');
    inp.ready = this.take('ready');
    const s1 = this.take('weapon1'), s2 = this.take('weapon2'), s3 = this.take('weapon3');
    inp.slot = s1 ? 0 : s2 ? 1 : s3 ? 2 : -1;
    const padCycle = this.take('padCycle');
    inp.cycle = this.wheel !== 0 ? this.wheel : padCycle ? 1 : 0;
    this.wheel = 0;
    let belt: BeltItem | '' = '';
    for (const id of BELT_ITEMS) if (this.take(id)) belt = id;
    inp.belt = belt;
  }

  /** The key label of an action's binding. */
  label(action: KeyAction): string {
    return keyLabel(this.bindings[action]);
  }
}

/** Rebinds `action` to `code`; an action that held `code` takes the old key of `action`. */
export function rebind(keys: KeyBindings, action: KeyAction, code: string): KeyBindings {
  const next = { ...keys };
  const old = next[action];
  for (const k in next) {
    if (k !== action && next[k as KeyAction] === code) next[k as KeyAction] = old;
  }
  next[action] = code;
  return next;
}
