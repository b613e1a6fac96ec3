// The meta fields of a route.
import 'vue-router';
import type { PresenceScreen } from '../bridge';

export type GameKey = 'rp' | 'gx' | 'mt' | 'mc' | 'bm';

declare module 'vue-router' {
  interface RouteMeta {
    /** The plain layout (title bar only), not the application shell. */
    bare?: boolean;
    /** The screen reported to the core after the navigation; "other" when absent. */
    presence?: PresenceScreen;
    /** Needs a signed-in session of the active region. */
    auth?: boolean;
    /** Needs a staff account. */
    staff?: boolean;
    /** Shows the friends rail of the launcher hub. */
    friendsRail?: boolean;
    /** The content area has no inner margin and fills the height. */
    fill?: boolean;
    /** The game the page belongs to. */
    game?: GameKey;
    /** The main server's tab marked current. */
    tab?: string;
    /** Inside the city layout. */
    city?: boolean;
  }
}
