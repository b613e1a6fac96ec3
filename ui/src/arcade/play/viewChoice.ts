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
