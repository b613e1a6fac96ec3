// Which view a match gets: 3D when the machine has WebGL 2 or the player chose 3D himself, else 2D.
// A 3D view that fails falls back to 2D, with a note only when the player chose 3D himself.

export interface ViewWish { renderer: '3d' | '2d'; viewPicked: boolean }

export type ViewPlan = { view: '2d'; note: boolean } | { view: '3d' };

/** The plan before trying: 3D is only loaded when WebGL 2 exists or 3D was chosen explicitly. */
export function planView(wish: ViewWish, hasWebGL2: boolean): ViewPlan {
  if (wish.renderer === '2d' && wish.viewPicked) return { view: '2d', note: false };
  if (hasWebGL2 || wish.viewPicked) return { view: '3d' };
  return { view: '2d', note: false };
}

/** The plan after the 3D view failed to load or start. */
export function afterFailure(wish: ViewWish): ViewPlan {
  return { view: '2d', note: wish.renderer === '3d' && wish.viewPicked };
}

/** Whether this browser offers WebGL 2 (a throwaway canvas; any failure counts as no). */
export function hasWebGL2(doc: Pick<Document, 'createElement'> = document): boolean {
  try {
    const c = doc.createElement('canvas');
    const gl = c.getContext('webgl2');
    if (!gl) return false;
    gl.getExtension('WEBGL_lose_context')?.loseContext();
    return true;
  } catch {
    return false;
  }
}

/** What the page gives the switch from a lost 3D view to the 2D one. */
export interface LostViewSwitch<V> {
  /** The 3D view whose context went. */
  lost: V & { dispose(): void };
  /** Builds and starts the 2D view (may be slow: fonts, the ground painting). */
  make2D(): Promise<V>;
  /** Hands the new view to the loop and the page (sizes it, shows its canvas). */
  install(view: V): void;
  wish: ViewWish;
  /** Shows the "3D is not available" note. */
  note(): void;
}

/**
 * Replaces a 3D view whose WebGL context was lost by the 2D view. The match goes on meanwhile (the
 * lost view draws nothing); the note shows only when the player chose 3D himself. Never throws:
 * when the 2D view cannot start either, the match runs on undrawn and null is returned.
 */
export async function switchLostView<V>(s: LostViewSwitch<V>): Promise<V | null> {
  let next: V | null = null;
  try {
    next = await s.make2D();
    s.install(next);
  } catch (e) {
    console.error('the 2D view could not replace the lost 3D view', e);
    next = null;
  }
  try {
    s.lost.dispose();
  } catch {
    // the lost context took its resources with it
  }
  const plan = afterFailure(s.wish);
  if (next && plan.view === '2d' && plan.note) {
    try {
      s.note();
    } catch {
      // a note is a nicety
    }
  }
  return next;
}
